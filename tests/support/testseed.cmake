# The seed of the random choices of the crash tests.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/testseed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testseed.h
)
