# Window places under a real window manager (Xvfb with openbox), where windows have frames.
mavrel_add_test(NAME tst_windowplaces SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowplaces.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 400)
