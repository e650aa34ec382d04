# mbox import beside Python's mailbox + email parse of the same file.
add_executable(bench_import ${CMAKE_CURRENT_LIST_DIR}/import/bench_import.cpp)
target_link_libraries(bench_import PRIVATE mavrel_common mavrel_workflow)
target_compile_definitions(bench_import PRIVATE MAVREL_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
