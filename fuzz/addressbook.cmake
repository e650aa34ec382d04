# "address.bk", loaded, changed and saved by the address book.
mavrel_add_fuzz_target(fuzz_addressbook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/addressbook/fuzz_addressbook.cpp
  LIBS mavrel_common mavrel_addrbook)
