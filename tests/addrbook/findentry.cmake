# FindEntry through its index answers as the walk over every entry.
mavrel_add_test(NAME tst_findentry SOURCES tst_findentry.cpp LIBS mavrel_addrbook TIMEOUT 120)
