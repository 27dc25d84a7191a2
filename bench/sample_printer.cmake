vorn_bench(sample_printer_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sample_printer_bench.cpp
           LIBS vorn_sample_printer_lib vorn_sample_host_lib vornkg_impl ${CMAKE_DL_LIBS})
target_include_directories(sample_printer_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(sample_printer_bench PRIVATE VORN_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(sample_printer_bench vornht peldapi zumod)
