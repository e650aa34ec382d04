# Sending the pending messages, with a recording view in place of the windows.
mavrel_add_test(NAME tst_sendqueue SOURCES tst_sendqueue.cpp LIBS mavrel_workflow TIMEOUT 120)

# The crash test kills this headless run at random moments.
add_executable(sendqueuedriver sendqueuedriver.cpp)
target_link_libraries(sendqueuedriver PRIVATE mavrel_common mavrel_workflow mavrel_testsupport)
set(sendqueue_crash_env "MAVREL_SENDQUEUE_DRIVER=$<TARGET_FILE:sendqueuedriver>")
if(TARGET mavrel-store)
  list(APPEND sendqueue_crash_env "MAVREL_STORE_TOOL=$<TARGET_FILE:mavrel-store>")
endif()
mavrel_add_test(NAME tst_sendqueuecrash SOURCES tst_sendqueuecrash.cpp
  LIBS mavrel_workflow TIMEOUT 900 ENV ${sendqueue_crash_env})
add_dependencies(tst_sendqueuecrash sendqueuedriver)
if(TARGET mavrel-store)
  add_dependencies(tst_sendqueuecrash mavrel-store)
endif()
