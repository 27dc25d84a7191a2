# ICC profiles through transform creation and pixel conversion, with
# partners made by the profile builder; icc_transform_seeds writes the
# corpus's seeds (checking that each converts).
vorn_fuzz(icc_transform_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/icc_transform_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/tools/fixtures/icc_builder.cpp LIBS vornht_impl)
add_executable(icc_transform_seeds ${CMAKE_CURRENT_SOURCE_DIR}/icc_transform_seeds.cpp
  ${PROJECT_SOURCE_DIR}/tools/fixtures/icc_builder.cpp)
target_link_libraries(icc_transform_seeds PRIVATE vornht_impl)
