pkg_check_modules(LCMS2_KERNEL_BENCH REQUIRED IMPORTED_TARGET lcms2)
vorn_bench(pixel_kernel_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pixel_kernel_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/matrix_curve_bench.cpp
  LIBS vornht_impl vorn_colour_fixtures PkgConfig::LCMS2_KERNEL_BENCH)
