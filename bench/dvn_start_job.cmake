vorn_bench(dvn_start_job_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dvn_start_job_bench.cpp LIBS vornht_impl vorn_fixtures)
