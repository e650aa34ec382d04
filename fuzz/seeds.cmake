# The seed inputs of the file-loader targets, made by the program's own code (fuzz/run.sh runs
# it before fuzzing). Not a fuzz_* target: it has no LLVMFuzzerTestOneInput.
add_executable(mavrel_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/seeds/makeseeds.cpp)
target_include_directories(mavrel_fuzz_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mavrel_fuzz_seeds PRIVATE mavrel_common mavrel_appcore)
target_link_options(mavrel_fuzz_seeds PRIVATE -fsanitize=address,undefined)
