# Writing mail without a window: recipient fields, mailto: links and the --compose command
# line, the stored copy's header block, the hand-over to the running program.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_recipientfields SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recipientfields.cpp
  LIBS mavrel_compose TIMEOUT 30)
mavrel_add_test(NAME tst_composerequest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_composerequest.cpp
  LIBS mavrel_compose TIMEOUT 30)
mavrel_add_test(NAME tst_headerblock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headerblock.cpp
  LIBS mavrel_compose TIMEOUT 30)
mavrel_add_test(NAME tst_composehandover SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_composehandover.cpp
  LIBS mavrel_compose TIMEOUT 120)
add_dependencies(tst_composehandover mavrel)
target_compile_definitions(tst_composehandover PRIVATE MAVREL_PROGRAM="$<TARGET_FILE:mavrel>")
