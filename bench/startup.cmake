# The start with a full inbox beside an empty folder (figures: bench/README.md).
if(TARGET mavrel_testsupport)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup/bench_startup.cpp)
  target_include_directories(bench_startup PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_startup PRIVATE mavrel_common mavrel_ui mavrel_testsupport Qt6::Test)
endif()
