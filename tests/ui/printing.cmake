# Printing: the lines of a message on PDF pages read back with poppler's pdftotext.
mavrel_add_test(NAME tst_printing SOURCES tst_printing.cpp
  LIBS mavrel_ui TIMEOUT 120)
