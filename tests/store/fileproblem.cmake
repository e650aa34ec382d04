# The store's sentences for failed file steps.
mavrel_add_test(NAME tst_fileproblem SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fileproblem.cpp
  LIBS mavrel_store TIMEOUT 30)
