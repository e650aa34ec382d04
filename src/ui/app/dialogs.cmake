# Setup and options dialogs, window places, the damaged-settings notice.
target_sources(mavrel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/advoptionsform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formposition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multipopsetupdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optionsform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingsnotice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setupdialogbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setupdialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setupform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signatureform.cpp
)
