# The message window over a real store in the main window.
mavrel_add_test(NAME tst_messagewindow SOURCES tst_messagewindow.cpp mailboxfixture.h
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 180)
