# An account's identifier file and receive log, through start-up recovery and the list's own
# reader and writer.
mavrel_add_fuzz_target(fuzz_uidl SOURCES ${CMAKE_CURRENT_LIST_DIR}/uidl/fuzz_uidl.cpp
  LIBS mavrel_common mavrel_appcore)
