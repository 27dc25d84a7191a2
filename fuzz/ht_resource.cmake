vorn_fuzz(ht_resource SOURCES ht_resource_fuzz.cpp LIBS vornht_impl)
