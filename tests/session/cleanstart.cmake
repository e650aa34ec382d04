# The start-up after a clean close-down, after a crash, and with a mark that does not fit.
mavrel_add_test(NAME tst_cleanstart SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cleanstart.cpp
  LIBS mavrel_session TIMEOUT 120)
