# "attach.idx", loaded by the attachment store and looked at by the folder check.
mavrel_add_fuzz_target(fuzz_attachments
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/attachments/fuzz_attachments.cpp
  LIBS mavrel_common mavrel_store)
