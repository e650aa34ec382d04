# The check-mail command through the real windows (offscreen), against dovecot and fake servers.
mavrel_add_test(NAME tst_receivewindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receivewindows.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 300)
