# The send progress window, offscreen, against the scripted SMTP server.
mavrel_add_test(NAME tst_sendmailform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendmailform.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
