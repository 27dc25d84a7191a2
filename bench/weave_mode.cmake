vorn_bench(weave_mode_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weave_mode_bench.cpp LIBS peldapi_impl vorn_fixtures)
