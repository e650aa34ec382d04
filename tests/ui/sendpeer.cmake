# The send progress window, offscreen, against the aiosmtpd peer with the real encoder.
mavrel_add_test(NAME tst_sendmailform_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendmailform_peer.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 300)
