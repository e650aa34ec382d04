# The MIME decoder of received mail.
mavrel_add_fuzz_target(fuzz_mimedecoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/mime/fuzz_mimedecoder.cpp
  LIBS mavrel_common mavrel_mime)
