# The message list's rows read from the index: texts read when asked for, as when read whole.
mavrel_add_test(NAME tst_messagelistrows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messagelistrows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mailboxfixture.h LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
