# POP3 replies and the client's state machine over an in-memory socket.
add_executable(fuzz_pop3 ${CMAKE_CURRENT_LIST_DIR}/pop3/fuzz_pop3.cpp)
target_link_libraries(fuzz_pop3 PRIVATE mavrel_common mavrel_net)
# The fake socket of the tests.
target_include_directories(fuzz_pop3 PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_options(fuzz_pop3 PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_pop3 PRIVATE -fsanitize=fuzzer,address,undefined)
