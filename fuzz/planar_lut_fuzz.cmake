vorn_fuzz(planar_lut_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/planar_lut_fuzz.cpp LIBS vorn_codec)
