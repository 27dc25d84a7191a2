vorn_bench(cmyk_sep_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cmyk_sep_bench.cpp ${PROJECT_SOURCE_DIR}/tests/ruk/cmyk_sep_model.cpp LIBS vornht_impl)
