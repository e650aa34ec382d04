# The UU-decoder: encoded lines, begin lines, names from the mail, a whole run on a folder.
mavrel_add_fuzz_target(fuzz_uudecoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/uudecoder/fuzz_uudecoder.cpp
  LIBS mavrel_common mavrel_mime)
