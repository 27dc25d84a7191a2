vorn_bench(diffusion_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/diffusion_bench.cpp LIBS vornht_impl)
