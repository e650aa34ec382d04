# The message list's rows made from their index records when first asked for, as if made at once.
mavrel_add_test(NAME tst_messagelistrows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messagelistrows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mailboxfixture.h LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
