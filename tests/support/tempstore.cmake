# A mailbox store in a temporary folder, and the catalogues of the tests.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tempstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tempstore.h
)
