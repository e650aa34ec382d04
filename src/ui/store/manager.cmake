# Mailbox manager window and the "File Message(s)" picker.
target_sources(mavrel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/transferform.h
  ${CMAKE_CURRENT_LIST_DIR}/transferform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mailboxmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/mailboxmanager.cpp
)
