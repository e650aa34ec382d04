# The import committed in batches: flushes a batch, a store failing in the middle and the run
# after it, mavrel-store import killed at many moments and run again.
set(importbatch_env "")
if(TARGET mavrel-store)
  list(APPEND importbatch_env "MAVREL_STORE_TOOL=$<TARGET_FILE:mavrel-store>")
endif()
mavrel_add_test(NAME tst_importbatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_importbatch.cpp
  LIBS mavrel_workflow TIMEOUT 600 ENV ${importbatch_env})
if(TARGET mavrel-store)
  add_dependencies(tst_importbatch mavrel-store)
endif()
