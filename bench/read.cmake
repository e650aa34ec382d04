# The text viewer on a 5 MB text (figures: bench/README.md).
add_executable(bench_textviewer ${CMAKE_CURRENT_LIST_DIR}/read/bench_textviewer.cpp)
target_link_libraries(bench_textviewer PRIVATE mavrel_common mavrel_ui Qt6::Widgets)
# The UU-decoder on a large text, alone and in its window.
add_executable(bench_uudecode ${CMAKE_CURRENT_LIST_DIR}/read/bench_uudecode.cpp)
target_link_libraries(bench_uudecode PRIVATE mavrel_common mavrel_ui Qt6::Widgets)
