# Mailbox store: append, headers, texts, moves and compaction on a full mailbox.
add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/store/bench_store.cpp)
target_link_libraries(bench_store PRIVATE mavrel_common mavrel_store)
