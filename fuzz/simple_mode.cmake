vorn_fuzz(simple_mode_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/simple_mode_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/stream_decoder.cpp LIBS peldapi_impl)
