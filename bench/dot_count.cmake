vorn_bench(dot_count_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dot_count_bench.cpp LIBS vornkg_impl)
