# One place for the compile settings every target of the project shares.
add_library(mavrel_common INTERFACE)
target_compile_features(mavrel_common INTERFACE cxx_std_20)
target_compile_options(mavrel_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(mavrel_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER)
target_include_directories(mavrel_common INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(MAVREL_WERROR)
  # GCC 12 reports false stringop-overflow errors inside Qt's QStringBuilder at -O2.
  target_compile_options(mavrel_common INTERFACE -Werror -Wno-error=stringop-overflow)
endif()

# The standard library checks its own preconditions (an index inside the container, front()
# of a non-empty one) in every Debug build and in CI, which builds with MAVREL_WERROR.
target_compile_definitions(mavrel_common INTERFACE
  $<$<OR:$<CONFIG:Debug>,$<BOOL:${MAVREL_WERROR}>>:_GLIBCXX_ASSERTIONS>)

if(MAVREL_SANITIZE)
  target_compile_options(mavrel_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(mavrel_common INTERFACE -fsanitize=address,undefined)
endif()

if(Qt6Keychain_FOUND)
  set(MAVREL_HAVE_KEYCHAIN ON)
endif()
