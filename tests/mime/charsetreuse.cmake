# Charset conversions one after another and side by side.
mavrel_add_test(NAME tst_charsetreuse SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_charsetreuse.cpp
  LIBS mavrel_mime)
