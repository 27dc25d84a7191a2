vorn_bench(weave_regions_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weave_regions_bench.cpp LIBS peldapi_impl vorn_fixtures)
