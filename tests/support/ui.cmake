# Fixtures of the window tests (a library of its own, so that only they link the windows):
# the closer of modal windows and the main-window starter.
add_library(mavrel_uitestsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mainwindowstarter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindowstarter.h
  ${CMAKE_CURRENT_LIST_DIR}/modalcloser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modalcloser.h
  ${CMAKE_CURRENT_LIST_DIR}/modalscript.h
  ${CMAKE_CURRENT_LIST_DIR}/recordingprogram.h
  ${CMAKE_CURRENT_LIST_DIR}/sessionwindow.h
)
target_link_libraries(mavrel_uitestsupport PUBLIC mavrel_common mavrel_testsupport mavrel_ui
  Qt6::Widgets Qt6::Test)
