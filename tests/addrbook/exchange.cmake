# Recipient list files and the vCard and CSV exchange of the book (vobject: Debian
# python3-vobject, run by /usr/bin/python3).
mavrel_add_test(NAME tst_recipientlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recipientlist.cpp
  LIBS mavrel_addrbook TIMEOUT 60)
mavrel_add_test(NAME tst_addressexchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addressexchange.cpp
  LIBS mavrel_addrbook TIMEOUT 120)
