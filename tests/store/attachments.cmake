# Attachment store tests.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_attachments SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attachments.cpp
  LIBS mavrel_store TIMEOUT 30)
