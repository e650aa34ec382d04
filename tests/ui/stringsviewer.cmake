# The text viewer: selection and copy, links and their clicks, keys, long texts.
mavrel_add_test(NAME tst_stringsviewer SOURCES tst_stringsviewer.cpp
  LIBS mavrel_ui TIMEOUT 120)
