# The address book window over a full book of 16 000 entries (figures: bench/README.md).
add_executable(bench_addrbook addrbook/bench_addrbook.cpp)
target_link_libraries(bench_addrbook PRIVATE mavrel_common mavrel_ui Qt6::Widgets)
# AddSender on address books of growing size (figures: bench/README.md).
add_executable(bench_addsender ${CMAKE_CURRENT_LIST_DIR}/addrbook/bench_addsender.cpp)
target_link_libraries(bench_addsender PRIVATE mavrel_common mavrel_addrbook)
target_include_directories(bench_addsender PRIVATE ${CMAKE_CURRENT_LIST_DIR})
