# The clean close-down mark: what makes it vouch for nothing, what a cut write leaves.
mavrel_add_test(NAME tst_cleanclosemark SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cleanclosemark.cpp
  LIBS mavrel_store TIMEOUT 60)
