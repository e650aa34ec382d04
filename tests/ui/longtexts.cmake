# Long texts in status lines and labels, the Network Setup columns, the font size range.
mavrel_add_test(NAME tst_longtexts SOURCES tst_longtexts.cpp mailboxfixture.h
  LIBS mavrel_ui mavrel_uitestsupport TIMEOUT 60)
