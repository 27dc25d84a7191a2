vorn_bench(grid_lookup_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/grid_lookup_bench.cpp LIBS vornht_impl)
