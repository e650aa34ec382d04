# A check of 2000 messages from a local dovecot, with fetchmail and a bare RETR loop side by
# side (figures: bench/README.md).
if(TARGET mavrel_testsupport)
  add_executable(bench_receive ${CMAKE_CURRENT_LIST_DIR}/receive/bench_receive.cpp)
  target_link_libraries(bench_receive PRIVATE mavrel_common mavrel_ui mavrel_testsupport Qt6::Test)
  target_compile_definitions(bench_receive PRIVATE MAVREL_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
