vorn_fuzz(weave_tables_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/weave_tables_fuzz.cpp LIBS peldapi_impl)
