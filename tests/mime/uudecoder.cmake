# The UU-decoder: round trips through Python's encoder, names from the mail, malformed lines.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_uudecoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uudecoder.cpp
  LIBS mavrel_mime TIMEOUT 120)
