# The attachment store on damaged and hostile folders, also through mavrel-store --recover.
include_guard(GLOBAL)
mavrel_add_test(NAME tst_attachmentdamage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attachmentdamage.cpp LIBS mavrel_store TIMEOUT 60)
add_dependencies(tst_attachmentdamage mavrel-store)
target_compile_definitions(tst_attachmentdamage PRIVATE
  MAVREL_STORE_TOOL="$<TARGET_FILE:mavrel-store>")
