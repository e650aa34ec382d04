# A mailbox's index and message file, opened, recovered and read by the store.
mavrel_add_fuzz_target(fuzz_mailbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox/fuzz_mailbox.cpp
  LIBS mavrel_common mavrel_store)
