# The main window (its files follow its menus), its decorations and the help window.
target_sources(mavrel_ui PRIVATE
  childwindow.h
  commandline.cpp commandline.h
  decorations.cpp decorations.h
  errorhandler.cpp errorhandler.h
  helpwindow.cpp helpwindow.h
  hints.cpp hints.h
  mainwindow.cpp mainwindow.h
  mainwindow_menus.cpp
  mainwindow_file.cpp
  mainwindow_mail.cpp
  mainwindow_mailbox.cpp
  mainwindow_message.cpp
  mainwindow_setup.cpp
  mainwindow_window.cpp
  mainwindow_help.cpp
  startupreport.cpp startupreport.h
  statusicons.cpp statusicons.h
  terminationsignals.cpp terminationsignals.h
  ${PROJECT_SOURCE_DIR}/resources/mainwindow.qrc
)
target_compile_definitions(mavrel_ui PRIVATE MAVREL_VERSION="${PROJECT_VERSION}")
