# SendMail filled from a whole outgoing message.
mavrel_add_test(NAME tst_sendmailmessage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendmailmessage.cpp
  LIBS mavrel_net TIMEOUT 30)
