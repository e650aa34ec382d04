# Filter files, the kill file and the inbox filter run through a real mailbox store.
mavrel_add_test(NAME tst_wordlists SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wordlists.cpp LIBS mavrel_workflow TIMEOUT 60)
mavrel_add_test(NAME tst_filterrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filterrun.cpp LIBS mavrel_workflow TIMEOUT 60)
