pkg_check_modules(LCMS2_EDIT_LAYER_BENCH REQUIRED IMPORTED_TARGET lcms2)
find_package(GTest REQUIRED)
vorn_bench(edit_layer_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/edit_layer_bench.cpp
           LIBS vornht_impl vorn_fixtures GTest::gtest PkgConfig::LCMS2_EDIT_LAYER_BENCH)
target_include_directories(edit_layer_bench PRIVATE ${PROJECT_SOURCE_DIR})
