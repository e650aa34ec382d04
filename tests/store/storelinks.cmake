# Links and foreign files planted in the program folder; modes of what the store creates.
mavrel_add_test(NAME tst_storelinks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storelinks.cpp
  LIBS mavrel_store TIMEOUT 60)
