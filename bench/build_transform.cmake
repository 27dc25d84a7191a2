pkg_check_modules(LCMS2_TRANSFORM_BENCH REQUIRED IMPORTED_TARGET lcms2)
vorn_bench(build_transform_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/build_transform_bench.cpp
  LIBS vornht_impl PkgConfig::LCMS2_TRANSFORM_BENCH)
