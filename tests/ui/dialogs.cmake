# The setup and options dialogs, window places and the damaged-settings notice.
mavrel_add_test(NAME tst_setupdialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_setupdialogs.cpp LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 60)
