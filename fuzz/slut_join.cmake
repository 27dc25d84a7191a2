# The stacked stage's block walk and join over table images cut from the
# input; slut_join_seeds writes the corpus's seeds (checking each one's
# outcome).
vorn_fuzz(slut_join_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/slut_join_fuzz.cpp LIBS vornkg_impl)
add_executable(slut_join_seeds ${CMAKE_CURRENT_SOURCE_DIR}/slut_join_seeds.cpp)
target_link_libraries(slut_join_seeds PRIVATE vornkg_impl vorn_fixtures)
