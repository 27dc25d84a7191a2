vorn_bench(simple_mode_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/simple_mode_bench.cpp LIBS peldapi_impl vorn_fixtures)
