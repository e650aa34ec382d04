# Test peers: the scripted line server, its POP3 mailbox mode, the dovecot fixture and the
# fake socket.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scriptedlineserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scriptedlineserver.h
  ${CMAKE_CURRENT_LIST_DIR}/faketransport.h
  ${CMAKE_CURRENT_LIST_DIR}/fakepop3server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fakepop3server.h
  ${CMAKE_CURRENT_LIST_DIR}/dovecotfixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dovecotfixture.h
)
