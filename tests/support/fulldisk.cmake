# Full-disk fixtures: a small tmpfs (root) and a file-size limit (any user).
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fulldisk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fulldisk.h
)
