# The mailbox store's value calls and its change signal.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_storevalues SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storevalues.cpp
  LIBS mavrel_store mavrel_testsupport TIMEOUT 60)
