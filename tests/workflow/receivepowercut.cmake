# Power cuts during a mail check: the crash test's driver under the write-cache layer, cut at
# random moments; the check after it finds every message once. Also the layer's own test.
set(receive_powercut_env
  "MAVREL_RECEIVE_DRIVER=$<TARGET_FILE:receivedriver>"
  "MAVREL_POWERCUT_LAYER=$<TARGET_FILE:mavrel_powercutlayer>"
  "MAVREL_POWERCUT_PROBE=$<TARGET_FILE:powercutprobe>"
  # The long run's rows take minutes each; QtTest's own limit per function is five.
  "QTEST_FUNCTION_TIMEOUT=1700000")
if(TARGET mavrel-store)
  list(APPEND receive_powercut_env "MAVREL_STORE_TOOL=$<TARGET_FILE:mavrel-store>")
endif()
mavrel_add_test(NAME tst_receivepowercut SOURCES tst_receivepowercut.cpp
  LIBS mavrel_workflow TIMEOUT 1800 ENV ${receive_powercut_env})
add_dependencies(tst_receivepowercut receivedriver mavrel_powercutlayer powercutprobe)
if(TARGET mavrel-store)
  add_dependencies(tst_receivepowercut mavrel-store)
endif()
