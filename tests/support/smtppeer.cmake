# The aiosmtpd SMTP server for tests and benchmarks, and the parse of what it received.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/smtppeer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smtppeer.h
  ${CMAKE_CURRENT_LIST_DIR}/smtpsink.py
  ${CMAKE_CURRENT_LIST_DIR}/parsemail.py
)
# The Python scripts are run from the source tree.
target_compile_definitions(mavrel_testsupport PRIVATE
  MAVREL_TEST_SUPPORT_DIR="${CMAKE_CURRENT_LIST_DIR}")
