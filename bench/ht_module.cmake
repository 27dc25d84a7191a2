vorn_bench(ht_module_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ht_module_bench.cpp
           LIBS vorn_fixtures ${CMAKE_DL_LIBS})
target_include_directories(ht_module_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(ht_module_bench PRIVATE VORN_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(ht_module_bench vornht)
