# The "Getting Mail" window's progress bar over a message from a fake server.
mavrel_add_test(NAME tst_getmailbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_getmailbar.cpp
  LIBS mavrel_ui TIMEOUT 60)
