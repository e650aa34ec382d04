# The SMTP client with the real encoder against the aiosmtpd peer, every message parsed back.
mavrel_add_test(NAME tst_smtpe2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_smtpe2e.cpp
  LIBS mavrel_net TIMEOUT 600)
