# Decoy files outside the program folder, for the tests of links planted inside it.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/outsidefiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outsidefiles.h
)
