vorn_bench(spool_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spool_bench.cpp LIBS vornkg_impl)
