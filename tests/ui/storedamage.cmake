# Damage of the stores found at start-up, told in a message box.
mavrel_add_test(NAME tst_storedamagebox SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storedamagebox.cpp
  LIBS mavrel_ui TIMEOUT 60)
