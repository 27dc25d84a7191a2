# The second generation's table set over a job whose resources are the
# input, with the readers of its colour and qorv tables and of a direct-ink
# block; ruk_dvn_tables_seeds writes the corpus's seeds of those readers
# (checking that each reaches them).
vorn_fuzz(ruk_dvn_tables_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ruk_dvn_tables_fuzz.cpp
  LIBS vornht_impl)
add_executable(ruk_dvn_tables_seeds ${CMAKE_CURRENT_SOURCE_DIR}/ruk_dvn_tables_seeds.cpp)
target_link_libraries(ruk_dvn_tables_seeds PRIVATE vornht_impl vorn_fixtures)
