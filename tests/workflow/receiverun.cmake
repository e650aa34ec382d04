# A mail check over all accounts, with a recording view in place of the windows.
mavrel_add_test(NAME tst_receiverun SOURCES tst_receiverun.cpp LIBS mavrel_workflow TIMEOUT 120)
