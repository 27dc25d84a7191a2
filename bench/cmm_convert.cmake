pkg_check_modules(LCMS2_CONVERT_BENCH REQUIRED IMPORTED_TARGET lcms2)
vorn_bench(cmm_convert_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cmm_convert_bench.cpp
  LIBS vornht_impl PkgConfig::LCMS2_CONVERT_BENCH)
