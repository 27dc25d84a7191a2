vorn_bench(ht_initialize_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ht_initialize_bench.cpp
           LIBS vorn_fixtures ${CMAKE_DL_LIBS})
target_include_directories(ht_initialize_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(ht_initialize_bench PRIVATE VORN_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(ht_initialize_bench vornht)
