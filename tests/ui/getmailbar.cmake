# The "Getting Mail" window: its progress bar over a message from a fake server, its rate of
# updates in a fast run.
mavrel_add_test(NAME tst_getmailbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_getmailbar.cpp
  LIBS mavrel_ui TIMEOUT 120)
