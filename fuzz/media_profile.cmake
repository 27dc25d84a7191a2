vorn_fuzz(media_profile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/media_profile_fuzz.cpp LIBS vornkg_impl)
