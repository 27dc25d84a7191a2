find_package(GTest REQUIRED)
vorn_bench(weave_stage_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weave_stage_bench.cpp
           LIBS vornkg_impl vorn_fixtures GTest::gtest ${CMAKE_DL_LIBS})
target_include_directories(weave_stage_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(weave_stage_bench PRIVATE VORN_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(weave_stage_bench vorn_standins)
