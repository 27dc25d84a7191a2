# The second generation's table set over a job whose one resource is the input.
vorn_fuzz(ruk_dvn_tables_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ruk_dvn_tables_fuzz.cpp
  LIBS vornht_impl)
