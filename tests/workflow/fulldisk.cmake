# The receive pass on a full disk (a small tmpfs as root, a file-size limit otherwise), a log it
# cannot write, and the recovery of an interrupted pass against planted attachment records.
mavrel_add_test(NAME tst_receivefulldisk SOURCES tst_receivefulldisk.cpp
  LIBS mavrel_workflow TIMEOUT 120)
