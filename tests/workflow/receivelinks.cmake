# The receive pass in a program folder with links in the place of its files; modes.
mavrel_add_test(NAME tst_receivelinks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receivelinks.cpp
  LIBS mavrel_workflow TIMEOUT 120)
