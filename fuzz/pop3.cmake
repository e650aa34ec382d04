# POP3 replies and the client's state machine over an in-memory socket.
mavrel_add_fuzz_target(fuzz_pop3 SOURCES ${CMAKE_CURRENT_LIST_DIR}/pop3/fuzz_pop3.cpp
  LIBS mavrel_common mavrel_net)
target_include_directories(fuzz_pop3 PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
