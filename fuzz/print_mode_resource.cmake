vorn_fuzz(print_mode_resource SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_mode_resource_fuzz.cpp LIBS vornkg_impl)
