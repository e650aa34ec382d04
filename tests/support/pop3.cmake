# POP3 test peers: the scripted fake server and the dovecot fixture.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fakepop3server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fakepop3server.h
  ${CMAKE_CURRENT_LIST_DIR}/dovecotfixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dovecotfixture.h
)
