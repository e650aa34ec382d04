# A small tmpfs of its own for the full-disk tests (root only).
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/smalldisk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smalldisk.h
)
