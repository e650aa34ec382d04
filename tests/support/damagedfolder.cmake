# Crafted program folders for the damage tests, written with the store's record codecs.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/damagedfolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/damagedfolder.h
)
target_link_libraries(mavrel_testsupport PUBLIC mavrel_store mavrel_settings)
