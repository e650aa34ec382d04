# The receive workflow without windows.
mavrel_add_test(NAME tst_receivepass SOURCES tst_receivepass.cpp
  LIBS mavrel_workflow TIMEOUT 240)

# The crash test kills this headless check at random moments.
add_executable(receivedriver receivedriver.cpp)
target_link_libraries(receivedriver PRIVATE mavrel_common mavrel_workflow mavrel_testsupport)
set(receive_crash_env "MAVREL_RECEIVE_DRIVER=$<TARGET_FILE:receivedriver>")
if(TARGET mavrel-store)
  list(APPEND receive_crash_env "MAVREL_STORE_TOOL=$<TARGET_FILE:mavrel-store>")
endif()
mavrel_add_test(NAME tst_receivecrash SOURCES tst_receivecrash.cpp
  LIBS mavrel_workflow TIMEOUT 900 ENV ${receive_crash_env})
add_dependencies(tst_receivecrash receivedriver)
if(TARGET mavrel-store)
  add_dependencies(tst_receivecrash mavrel-store)
endif()
