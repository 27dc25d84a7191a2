pkg_check_modules(LCMS2_BENCH REQUIRED IMPORTED_TARGET lcms2)
vorn_bench(sample_table_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sample_table_bench.cpp
  LIBS vornht_impl vorn_colour_fixtures PkgConfig::LCMS2_BENCH)
