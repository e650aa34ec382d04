# Encoder throughput and memory for a 50 MB attachment; figures in bench/README.md.
add_executable(bench_messageencoder ${CMAKE_CURRENT_LIST_DIR}/encoder/bench_messageencoder.cpp)
target_link_libraries(bench_messageencoder PRIVATE mavrel_common mavrel_mime)
