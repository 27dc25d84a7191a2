vorn_bench(lut_fill_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lut_fill_bench.cpp LIBS vornht_impl)
