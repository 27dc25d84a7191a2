vorn_fuzz(print_mode_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_mode_reader_fuzz.cpp LIBS vornkg_impl)
