# The power-cut simulation: a write-cache layer loaded into a driver (it logs every change to
# the program folder), the state a power cut could leave built from that log, and a probe
# program for the layer's own test.
target_sources(mavrel_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/powercutstate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/powercutstate.h
)
# Plain C library calls only, and no sanitizer: it is preloaded before any runtime.
add_library(mavrel_powercutlayer MODULE ${CMAKE_CURRENT_LIST_DIR}/powercutlayer.cpp)
target_compile_features(mavrel_powercutlayer PRIVATE cxx_std_20)
target_compile_options(mavrel_powercutlayer PRIVATE -Wall -Wextra -fno-exceptions
  $<$<BOOL:${MAVREL_WERROR}>:-Werror>)
target_link_libraries(mavrel_powercutlayer PRIVATE ${CMAKE_DL_LIBS})
add_executable(powercutprobe ${CMAKE_CURRENT_LIST_DIR}/powercutprobe.cpp)
target_compile_options(powercutprobe PRIVATE -Wall -Wextra $<$<BOOL:${MAVREL_WERROR}>:-Werror>)
set_target_properties(mavrel_powercutlayer powercutprobe PROPERTIES AUTOMOC OFF)
