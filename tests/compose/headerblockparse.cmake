# Reading a stored header block back.
mavrel_add_test(NAME tst_headerblockparse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headerblockparse.cpp LIBS mavrel_compose TIMEOUT 30)
