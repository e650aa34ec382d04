# The recipient selection dialog, and the address book window's import and export.
mavrel_add_test(NAME tst_recipientselection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recipientselection.cpp LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
mavrel_add_test(NAME tst_addressbookimport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addressbookimport.cpp LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 120)
