# Message list control and mailbox window.
target_sources(mavrel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/messageviewwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/messagelistmodel.h
  ${CMAKE_CURRENT_LIST_DIR}/messagelistmodel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mailboxviewer.h
  ${CMAKE_CURRENT_LIST_DIR}/mailboxviewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mailboxform.h
  ${CMAKE_CURRENT_LIST_DIR}/mailboxform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/childwindows.h
  ${CMAKE_CURRENT_LIST_DIR}/childwindows.cpp
)
