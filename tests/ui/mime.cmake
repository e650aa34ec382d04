# The web browser hand-over, viewer launching, the MIME dialogs and the program chooser.
mavrel_add_test(NAME tst_webbrowser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webbrowser.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 60)
mavrel_add_test(NAME tst_mimedialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mimedialogs.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
mavrel_add_test(NAME tst_desktopentry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopentry.cpp
  LIBS Qt6::Core TIMEOUT 120)
mavrel_add_test(NAME tst_mimemainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mimemainwindow.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
