# The message list and mailbox window on a full mailbox (figures: bench/README.md).
add_executable(bench_lists lists/bench_lists.cpp)
target_link_libraries(bench_lists PRIVATE mavrel_common mavrel_ui Qt6::Widgets)
target_include_directories(bench_lists PRIVATE ${CMAKE_CURRENT_LIST_DIR})
