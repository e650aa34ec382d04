# The address book window over a full book of 16 000 entries (figures: bench/README.md).
add_executable(bench_addrbook addrbook/bench_addrbook.cpp)
target_link_libraries(bench_addrbook PRIVATE mavrel_common mavrel_ui Qt6::Widgets)
