# Letter tabs and the order of the address book viewer's rows.
mavrel_add_test(NAME tst_addressfiling SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addressfiling.cpp LIBS mavrel_addrbook TIMEOUT 60)
