# The halftone module initialised on the input's resource file and run over
# a first page; the parameter store and the page records are the fixtures'.
vorn_fuzz(ht_page_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ht_page_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/tools/fixtures/param_table.cpp
          ${PROJECT_SOURCE_DIR}/tools/fixtures/ht_page.cpp
  LIBS vornht_impl)
