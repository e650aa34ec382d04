# Messages stored but left on the server by a lost QUIT, against dovecot and the fake server.
mavrel_add_test(NAME tst_receiveleftover SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receiveleftover.cpp
  LIBS mavrel_workflow TIMEOUT 240)
