# POP3 client: messages with lines over 1 MiB, and a server that sends no line end.
mavrel_add_test(NAME tst_getmail_longlines
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_getmail_longlines.cpp LIBS mavrel_net TIMEOUT 180)
