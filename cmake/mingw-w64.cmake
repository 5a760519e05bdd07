# Cross-compiles for 64-bit Windows with mingw-w64 and runs what it builds
# under Wine. The -posix compilers, because the -win32 thread model has no
# std::thread or std::mutex; -static, because the mingw runtime DLLs are not
# on a Windows machine (nor in a Wine prefix).
#
# BQ_AUTHKEY_WINDOWS_DEPS names the folder that scripts/windows-deps.sh fills
# (libyaml, and the Boost and nlohmann/json headers); the `windows` preset
# sets it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile projects see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BQ_AUTHKEY_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${BQ_AUTHKEY_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
