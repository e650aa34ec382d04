# Decode throughput of the MIME decoder; figures in bench/README.md.
add_executable(bench_mimedecoder ${CMAKE_CURRENT_LIST_DIR}/mime/bench_mimedecoder.cpp)
target_include_directories(bench_mimedecoder PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_mimedecoder PRIVATE mavrel_common mavrel_mime mavrel_store)
target_compile_definitions(bench_mimedecoder PRIVATE
  MAVREL_MIME_FIXTURES="${PROJECT_SOURCE_DIR}/tests/mime/data")
