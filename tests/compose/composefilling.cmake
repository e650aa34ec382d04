# The compose window's fillings for reply, forward, redirect and edit pending; a reply to a
# message received from dovecot, sent to aiosmtpd and read back.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_composefilling
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_composefilling.cpp LIBS mavrel_compose TIMEOUT 30)
mavrel_add_test(NAME tst_replysend SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_replysend.cpp
  LIBS mavrel_compose mavrel_workflow mavrel_net TIMEOUT 240)
