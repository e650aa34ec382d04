# The attachment chooser of the compose window.
mavrel_add_test(NAME tst_attachmentform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attachmentform.cpp
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
