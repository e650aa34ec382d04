# A receive pass cut by a power cut before each of its flushes: what was flushed by then is all
# that is left, and recovery with a second check stores every message once, attachments whole.
mavrel_add_test(NAME tst_receivebatchcut SOURCES tst_receivebatchcut.cpp
  LIBS mavrel_workflow TIMEOUT 300)
