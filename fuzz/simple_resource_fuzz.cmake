vorn_fuzz(simple_resource_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/simple_resource_fuzz.cpp LIBS peldapi_impl)
