# mavrel-store: checks a program folder's mailboxes and attachment index.
add_executable(mavrel-store ${CMAKE_CURRENT_LIST_DIR}/mavrel-store/main.cpp)
target_link_libraries(mavrel-store PRIVATE mavrel_common mavrel_store)
install(TARGETS mavrel-store RUNTIME DESTINATION bin)
