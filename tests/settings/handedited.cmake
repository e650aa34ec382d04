# The settings file as editors, dotfile managers and hand edits leave it.
mavrel_add_test(NAME tst_settingsfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsfile.cpp
  LIBS mavrel_settings TIMEOUT 60)
mavrel_add_test(NAME tst_settingslimits SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingslimits.cpp
  LIBS mavrel_settings TIMEOUT 60)
