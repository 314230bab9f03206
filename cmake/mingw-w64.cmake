# Cross build of the Windows executable with Debian's mingw-w64:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# One static qv-brood.exe that needs no runtime DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVB_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the mingw-w64 tools")
set(CMAKE_C_COMPILER ${QVB_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QVB_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${QVB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GoogleTest isn't cross-built: the Windows tables run under Wine instead.
set(QVB_TESTS OFF CACHE BOOL "Build the tests")
