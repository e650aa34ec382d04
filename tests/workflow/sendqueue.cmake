# Sending the pending messages, with a recording view in place of the windows.
mavrel_add_test(NAME tst_sendqueue SOURCES tst_sendqueue.cpp LIBS mavrel_workflow TIMEOUT 120)
