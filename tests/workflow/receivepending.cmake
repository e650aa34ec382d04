# A receive log left for a later recovery while the mailbox goes on changing.
mavrel_add_test(NAME tst_receivepending SOURCES tst_receivepending.cpp
  LIBS mavrel_workflow mavrel_session TIMEOUT 120)
