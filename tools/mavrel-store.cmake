# mavrel-store: checks a program folder's mailboxes and attachment index; exports and imports
# mbox files.
add_executable(mavrel-store ${CMAKE_CURRENT_LIST_DIR}/mavrel-store/main.cpp)
target_link_libraries(mavrel-store PRIVATE mavrel_common mavrel_store mavrel_session
  mavrel_workflow)
install(TARGETS mavrel-store RUNTIME DESTINATION bin)
