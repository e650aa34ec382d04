# SMTP reply parser, dot-stuffing and the SMTP client against the scripted server.
set(smtp_tests ${CMAKE_CURRENT_LIST_DIR})
mavrel_add_test(NAME tst_smtpreply SOURCES ${smtp_tests}/tst_smtpreply.cpp LIBS mavrel_net TIMEOUT 30)
mavrel_add_test(NAME tst_sendmail SOURCES ${smtp_tests}/tst_sendmail.cpp LIBS mavrel_net TIMEOUT 120)
