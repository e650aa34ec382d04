# SMTP replies, addresses, dot-stuffing and the client's state machine over an in-memory socket.
mavrel_add_fuzz_target(fuzz_smtp SOURCES ${CMAKE_CURRENT_LIST_DIR}/smtp/fuzz_smtp.cpp
  LIBS mavrel_common mavrel_net)
target_include_directories(fuzz_smtp PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
