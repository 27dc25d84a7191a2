vorn_fuzz(ini_file_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_file_fuzz.cpp LIBS vornkg_impl)
