# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-threads flavour, which
# std::thread needs) and runs the programs under Wine. Used by cmake/windows/CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static (libstdc++, libgcc, winpthread), so each .exe runs under Wine without
# copying the MinGW runtime DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Programs built here (tests, test discovery) run through Wine with a private prefix in the
# build folder; cmake/windows/wine-run.sh creates it on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../windows/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
