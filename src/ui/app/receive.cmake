# The receive windows: "Getting Mail", the password prompt, the wave player.
target_sources(mavrel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/getmailform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/getmailform.h
  ${CMAKE_CURRENT_LIST_DIR}/passworddlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passworddlg.h
  ${CMAKE_CURRENT_LIST_DIR}/waveplayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/waveplayer.h
)
