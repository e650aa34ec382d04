# Test kit of the receive workflow (program folder with stores, sample messages, checks).
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/receivetestkit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receivetestkit.h
)
target_link_libraries(mavrel_testsupport PUBLIC mavrel_store)
