# One target per resource format of the first-generation engine.
set(ruk_formats info_table colour_table smb_table ink_segments dot_values screen screen_info screen_ids
  curve_resource byte_tables)
list(LENGTH ruk_formats ruk_format_count)
math(EXPR ruk_last "${ruk_format_count} - 1")
foreach(i RANGE ${ruk_last})
  list(GET ruk_formats ${i} format)
  vorn_fuzz(ruk_${format}_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ruk_tables_fuzz.cpp LIBS vornht_impl)
  target_compile_definitions(ruk_${format}_fuzz PRIVATE RUK_FUZZ_FORMAT=${i})
endforeach()
