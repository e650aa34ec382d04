# MIME decoder tests.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_mimedecoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mimedecoder.cpp
  LIBS mavrel_mime TIMEOUT 60)
