# A 100 MB corpus decoded as received and alone, beside GMime 3 (figures: bench/README.md).
# Built where GMime 3 is installed (libgmime-3.0-dev); elsewhere left out.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(GMIME3 QUIET IMPORTED_TARGET gmime-3.0)
endif()
if(GMIME3_FOUND)
  add_executable(bench_decodecorpus ${CMAKE_CURRENT_LIST_DIR}/decodecorpus/bench_decodecorpus.cpp)
  target_include_directories(bench_decodecorpus PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_decodecorpus PRIVATE mavrel_common mavrel_mime mavrel_net mavrel_store
    PkgConfig::GMIME3)
  target_compile_definitions(bench_decodecorpus PRIVATE
    MAVREL_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
else()
  message(STATUS "gmime-3.0 not found: bench_decodecorpus is not built")
endif()
