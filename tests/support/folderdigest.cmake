# A checksum of every file in a folder, for "nothing outside the program folder changed".
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/folderdigest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folderdigest.h
)
