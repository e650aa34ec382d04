# The socket transport's count of written bytes over TLS, against a server that reads nothing.
mavrel_add_test(NAME tst_tlswrites SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tlswrites.cpp
  LIBS mavrel_net TIMEOUT 60)
