vorn_bench(slut_image_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/slut_image_bench.cpp LIBS vornht_impl)
