# An in-memory part sink and the checked-in messages, for decoder tests.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/memorypartsink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memorypartsink.h
)
target_link_libraries(mavrel_testsupport PUBLIC mavrel_mime)
