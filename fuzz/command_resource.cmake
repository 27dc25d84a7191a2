# The command-resource reader and record builder over arbitrary bytes.
vorn_fuzz(command_resource_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/command_resource_fuzz.cpp LIBS vornkg_impl)
