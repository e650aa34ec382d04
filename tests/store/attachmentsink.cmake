# The attachment store as the decoder's part sink.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_attachmentsink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attachmentsink.cpp
  LIBS mavrel_store mavrel_mime TIMEOUT 60)
