# The main window, its decorations, help window and the main window's pieces.
target_sources(mavrel_ui PRIVATE
  childwindow.h
  commandline.cpp commandline.h
  decorations.cpp decorations.h
  errorhandler.cpp errorhandler.h
  helpwindow.cpp helpwindow.h
  hints.cpp hints.h
  mainwindow.cpp mainwindow.h
  mainwindow_addrbook.cpp
  mainwindow_compose.cpp
  mainwindow_filters.cpp
  mainwindow_mime.cpp
  mainwindow_receive.cpp
  mainwindow_setup.cpp
  mainwindow_store.cpp
  startupreport.cpp startupreport.h
  statusicons.cpp statusicons.h
  terminationsignals.cpp terminationsignals.h
  ${PROJECT_SOURCE_DIR}/resources/mainwindow.qrc
)
target_compile_definitions(mavrel_ui PRIVATE MAVREL_VERSION="${PROJECT_VERSION}")
