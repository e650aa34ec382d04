# The compose window, offscreen, sending to aiosmtpd and storing into a temporary program folder.
mavrel_add_test(NAME tst_composewindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_composewindow.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 300)
