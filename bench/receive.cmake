# A check of 2000 messages from a local dovecot, with fetchmail side by side
# (figures: bench/README.md).
if(TARGET mavrel_testsupport)
  add_executable(bench_receive ${CMAKE_CURRENT_LIST_DIR}/receive/bench_receive.cpp)
  target_link_libraries(bench_receive PRIVATE mavrel_common mavrel_ui mavrel_testsupport Qt6::Test)
endif()
