# The encoder of outgoing messages, read back by the MIME decoder (with the encoder tests' kit).
mavrel_add_fuzz_target(fuzz_messageencoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoder/fuzz_messageencoder.cpp
    ${PROJECT_SOURCE_DIR}/tests/mime/encodertestkit.cpp
  LIBS mavrel_common mavrel_mime)
target_include_directories(fuzz_messageencoder PRIVATE ${PROJECT_SOURCE_DIR}/tests/mime)
