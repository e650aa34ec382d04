# Socket transport, POP3 client and identifier list tests.
set(pop3_tests ${CMAKE_CURRENT_LIST_DIR})
mavrel_add_test(NAME tst_pop3reply SOURCES ${pop3_tests}/tst_pop3reply.cpp LIBS mavrel_net TIMEOUT 30)
mavrel_add_test(NAME tst_lineconnection
  SOURCES ${pop3_tests}/tst_lineconnection.cpp
  LIBS mavrel_net TIMEOUT 60)
mavrel_add_test(NAME tst_getmail SOURCES ${pop3_tests}/tst_getmail.cpp LIBS mavrel_net TIMEOUT 120)
mavrel_add_test(NAME tst_getmail_dovecot SOURCES ${pop3_tests}/tst_getmail_dovecot.cpp LIBS mavrel_net TIMEOUT 180)
mavrel_add_test(NAME tst_uidlmanager SOURCES ${pop3_tests}/tst_uidlmanager.cpp LIBS mavrel_net TIMEOUT 30)
# The scripted line server the client tests talk to.
mavrel_add_test(NAME tst_scriptedlineserver SOURCES ${pop3_tests}/tst_scriptedlineserver.cpp TIMEOUT 30)
