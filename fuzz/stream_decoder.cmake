vorn_fuzz(stream_decoder_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/stream_decoder_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/stream_decoder.cpp LIBS vorn_codec)
