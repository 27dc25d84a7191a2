vorn_fuzz(calib_resource SOURCES calib_resource_fuzz.cpp LIBS vorn_resfile)
