vorn_fuzz(stream_decoder_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/stream_decoder_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/callback_records.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/line_records.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/page_commands.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/stream_decoder.cpp
  ${PROJECT_SOURCE_DIR}/tools/stream_decoder/stream_kinds.cpp LIBS vorn_codec)
