# The MIME type table and its file.
mavrel_add_test(NAME tst_mimemanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mimemanager.cpp
  LIBS mavrel_mime TIMEOUT 60)
