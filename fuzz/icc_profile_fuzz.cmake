# The ICC profile reader and its tag decoders over arbitrary bytes.
vorn_fuzz(icc_profile_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/icc_profile_fuzz.cpp LIBS vornht_impl)
