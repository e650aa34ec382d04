# mbox and maildir files in and out of the store, against Python's mailbox and email packages.
mavrel_add_test(NAME tst_mailexchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mailexchange.cpp
  LIBS mavrel_workflow TIMEOUT 120)
