# Compaction closes the old files after its commit.
mavrel_add_test(NAME tst_compactrelease SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_compactrelease.cpp
  LIBS mavrel_store TIMEOUT 60)
