# The fixture that runs real servers (dovecot, an SMTP server) for the tests.
mavrel_add_test(NAME tst_peerprocess SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_peerprocess.cpp TIMEOUT 120)
