# A temporary program folder with its own settings location.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tempprogramfolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tempprogramfolder.h
)
target_link_libraries(mavrel_testsupport PUBLIC mavrel_settings)
