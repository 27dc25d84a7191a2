pkg_check_modules(LCMS2_REGEN_BENCH REQUIRED IMPORTED_TARGET lcms2)
vorn_bench(cmyk_regeneration_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cmyk_regeneration_bench.cpp
  LIBS vornht_impl PkgConfig::LCMS2_REGEN_BENCH)
