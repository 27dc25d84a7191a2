vorn_bench(ruk_pool_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ruk_pool_bench.cpp LIBS vornht_impl)
