# The ink module's resource file reader over arbitrary bytes.
vorn_fuzz(ink_resource_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ink_resource_fuzz.cpp LIBS zumod_impl)
