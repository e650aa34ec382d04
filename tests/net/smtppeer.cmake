# The aiosmtpd peer of the sending tests, proved with a bare SMTP dialogue of its own.
mavrel_add_test(NAME tst_smtppeer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_smtppeer.cpp TIMEOUT 300)
