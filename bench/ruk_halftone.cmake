vorn_bench(ruk_halftone_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ruk_halftone_bench.cpp LIBS vornht_impl vorn_fixtures)
