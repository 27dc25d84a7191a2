vorn_bench(halftone_stage_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/halftone_stage_bench.cpp
           LIBS vornkg_impl vorn_fixtures ${CMAKE_DL_LIBS})
target_include_directories(halftone_stage_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(halftone_stage_bench PRIVATE VORN_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(halftone_stage_bench vorn_standins)
