# Initial cache for CI's fresh builds (cmake -C): most of their time goes to writing and
# linking debug information. The optimised build keeps none, the sanitizer build keeps line
# tables only (enough for symbolized stack traces), and lld links both.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-g1" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fuse-ld=lld" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "-fuse-ld=lld" CACHE STRING "")
