# Mailbox windows: the message list, the mailbox window, the manager and the picker.
mavrel_add_test(NAME tst_mailboxlist SOURCES tst_mailboxlist.cpp mailboxfixture.h
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
mavrel_add_test(NAME tst_mailboxwindows SOURCES tst_mailboxwindows.cpp mailboxfixture.h
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
mavrel_add_test(NAME tst_mailboxmanager SOURCES tst_mailboxmanager.cpp mailboxfixture.h
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
