# Hints on the status lines follow the pointer: shown over their control, gone when it leaves.
mavrel_add_test(NAME tst_hints SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hints.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 60)
