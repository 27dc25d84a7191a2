vorn_bench(rgb_sep_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rgb_sep_bench.cpp ${PROJECT_SOURCE_DIR}/tests/ruk/rgb_sep_model.cpp LIBS vornht_impl)
