# mbox and maildir files in and out of the store, against Python's mailbox and email packages.
mavrel_add_test(NAME tst_mailexchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mailexchange.cpp
  LIBS mavrel_workflow TIMEOUT 120)
# The lock of a program folder: the session's, the tool's, one left by a process that died.
if(TARGET mavrel-store)
  mavrel_add_test(NAME tst_folderlock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_folderlock.cpp
    LIBS mavrel_session TIMEOUT 120 ENV "MAVREL_STORE_TOOL=$<TARGET_FILE:mavrel-store>")
  add_dependencies(tst_folderlock mavrel-store)
endif()
