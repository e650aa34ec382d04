# The main window: menus, toolbar, command enabling, start-up and close-down, signals.
mavrel_add_test(NAME tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
