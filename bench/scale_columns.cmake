vorn_bench(scale_columns_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scale_columns_bench.cpp LIBS vornht_impl)
