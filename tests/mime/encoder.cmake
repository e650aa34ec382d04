# Encoder of outgoing messages: exact output, and read back by our decoder and by Python's email.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_messageencoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messageencoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encodertestkit.cpp ${CMAKE_CURRENT_LIST_DIR}/encodertestkit.h
  LIBS mavrel_mime TIMEOUT 120)
