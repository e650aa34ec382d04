# The UU-decoder window: texts, progress, one run per command.
mavrel_add_test(NAME tst_uudecodeform SOURCES tst_uudecodeform.cpp
  LIBS mavrel_ui TIMEOUT 60)
