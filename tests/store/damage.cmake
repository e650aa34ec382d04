# Crafted damaged program folders, opened by the start-up and by mavrel-store --recover.
mavrel_add_test(NAME tst_damage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_damage.cpp
  LIBS mavrel_store mavrel_workflow TIMEOUT 120)
add_dependencies(tst_damage mavrel-store)
target_compile_definitions(tst_damage PRIVATE MAVREL_STORE_TOOL="$<TARGET_FILE:mavrel-store>")
