vorn_fuzz(weave_resource_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weave_resource_fuzz.cpp LIBS vorn_codec)
