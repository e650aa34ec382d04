# Running the headless drivers of the crash tests and the store's checker after them.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/crashdriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crashdriver.h
)
