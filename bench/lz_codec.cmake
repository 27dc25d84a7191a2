vorn_bench(lz_codec_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lz_codec_bench.cpp LIBS vorn_codec)
