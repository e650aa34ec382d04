# The receive workflow without its windows: accounts, the pass, its journal, its error texts,
# and the check over all accounts.
target_sources(mavrel_appcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/receiveaccounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receiveerrors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receivejournal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receivepass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receiverun.cpp
)
