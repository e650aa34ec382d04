# vCard and CSV imports of the address book and recipient list files.
mavrel_add_fuzz_target(fuzz_addressexchange
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/addressexchange/fuzz_addressexchange.cpp
  LIBS mavrel_common mavrel_addrbook)
