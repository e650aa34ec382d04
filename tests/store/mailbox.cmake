# Mailbox files, catalogue, the mavrel-store checker and the crash test.
mavrel_add_test(NAME tst_msgindexrec SOURCES tst_msgindexrec.cpp LIBS mavrel_store TIMEOUT 30)
mavrel_add_test(NAME tst_mailbox SOURCES tst_mailbox.cpp LIBS mavrel_store TIMEOUT 60)
mavrel_add_test(NAME tst_mailboxrecovery SOURCES tst_mailboxrecovery.cpp LIBS mavrel_store TIMEOUT 60)
mavrel_add_test(NAME tst_catalogue SOURCES tst_catalogue.cpp LIBS mavrel_store TIMEOUT 30)
mavrel_add_test(NAME tst_mavrelstore SOURCES tst_mavrelstore.cpp LIBS mavrel_store TIMEOUT 60)
add_dependencies(tst_mavrelstore mavrel-store)
target_compile_definitions(tst_mavrelstore PRIVATE MAVREL_STORE_TOOL="$<TARGET_FILE:mavrel-store>")
add_executable(tst_store_crashchild crashchild.cpp)
target_link_libraries(tst_store_crashchild PRIVATE mavrel_common mavrel_store)
mavrel_add_test(NAME tst_storecrash SOURCES tst_storecrash.cpp LIBS mavrel_store TIMEOUT 600)
add_dependencies(tst_storecrash tst_store_crashchild mavrel-store)
target_compile_definitions(tst_storecrash PRIVATE
  MAVREL_CRASH_CHILD="$<TARGET_FILE:tst_store_crashchild>"
  MAVREL_STORE_TOOL="$<TARGET_FILE:mavrel-store>")
