vorn_fuzz(lz_stream_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lz_stream_fuzz.cpp LIBS vorn_codec)
