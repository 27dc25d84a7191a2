vorn_fuzz(plax_document SOURCES plax_document_fuzz.cpp LIBS vorn_resfile)
