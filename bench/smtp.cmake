# Sending speed beside the bare smtplib loop on the same aiosmtpd sink (needs the test fixtures).
if(TARGET mavrel_testsupport)
  add_executable(bench_sendmail ${CMAKE_CURRENT_LIST_DIR}/smtp/bench_sendmail.cpp)
  target_link_libraries(bench_sendmail PRIVATE mavrel_common mavrel_net mavrel_testsupport)
  target_compile_definitions(bench_sendmail PRIVATE
    MAVREL_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
