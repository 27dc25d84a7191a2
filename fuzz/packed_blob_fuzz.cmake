vorn_fuzz(packed_blob_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/packed_blob_fuzz.cpp LIBS vorn_codec)
