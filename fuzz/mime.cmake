# The MIME decoder of received mail.
add_executable(fuzz_mimedecoder ${CMAKE_CURRENT_LIST_DIR}/mime/fuzz_mimedecoder.cpp)
target_link_libraries(fuzz_mimedecoder PRIVATE mavrel_common mavrel_mime)
target_compile_options(fuzz_mimedecoder PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_mimedecoder PRIVATE -fsanitize=fuzzer,address,undefined)
