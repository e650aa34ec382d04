# A real server program on loopback ports for tests (dovecot, an SMTP server).
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/peerprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peerprocess.h
)
