# The address book viewer control, the address book window and its entry dialog.
mavrel_add_test(NAME tst_addressbookviewer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addressbookviewer.cpp LIBS mavrel_ui TIMEOUT 60)
mavrel_add_test(NAME tst_addressbookwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addressbookwindow.cpp LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
