# POP3 fetch rate from a local dovecot (needs the test fixtures).
if(TARGET mavrel_testsupport)
  add_executable(bench_pop3_fetch ${CMAKE_CURRENT_LIST_DIR}/pop3/bench_pop3_fetch.cpp)
  target_link_libraries(bench_pop3_fetch PRIVATE mavrel_common mavrel_net mavrel_testsupport)
endif()
