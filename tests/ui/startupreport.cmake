# Problems found during the start-up work: one box that lists them all.
mavrel_add_test(NAME tst_startupreport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startupreport.cpp
  LIBS mavrel_ui TIMEOUT 120)
