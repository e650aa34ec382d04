# The scripted SMTP server of the SMTP client and send window tests.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fakesmtpserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fakesmtpserver.h
)
