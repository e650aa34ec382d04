# Start-up with a hand-edited settings file whose integers lie at the ends of their range.
mavrel_add_test(NAME tst_startuplimits SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startuplimits.cpp
  LIBS mavrel_ui TIMEOUT 180)
