vorn_bench(screen_dither_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/screen_dither_bench.cpp LIBS vornht_impl)
