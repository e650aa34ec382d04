# "Filters Setup", "Kill File Setup" and the main window's part of the inbox filter run.
target_sources(mavrel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/filtersdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filterinbox.cpp
)
