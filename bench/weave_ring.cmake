vorn_bench(weave_ring_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weave_ring_bench.cpp LIBS peldapi_impl)
target_include_directories(weave_ring_bench PRIVATE ${PROJECT_SOURCE_DIR})
