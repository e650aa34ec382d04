# The settings file: its parser and writer, and the store that loads it.
mavrel_add_fuzz_target(fuzz_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/fuzz_settings.cpp
  LIBS mavrel_common mavrel_settings)
