# "Send Queued" through the main window and the send windows (offscreen), against aiosmtpd.
mavrel_add_test(NAME tst_sendqueuewindows
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendqueuewindows.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 300)
