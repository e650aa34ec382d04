# "Filters Setup", "Kill File Setup" and the window steps of the inbox filter run.
mavrel_add_test(NAME tst_filterdialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filterdialogs.cpp LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 60)
