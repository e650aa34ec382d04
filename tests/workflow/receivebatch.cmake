# Group commit of the receive pass: DELE after the batch is durable, recovery of a cut batch.
mavrel_add_test(NAME tst_receivebatch SOURCES tst_receivebatch.cpp
  LIBS mavrel_workflow TIMEOUT 120)
