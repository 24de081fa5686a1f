# CMake toolchain: x86_64 Windows through Debian's mingw-w64 (posix threads), run under wine.
# ZELVO_WINDOWS_DEPS lists the prefixes of the static libraries scripts/windows-deps built.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELVO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ZELVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT ZELVO_WINDOWS_QT_BUILD)
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
    # One self-contained .exe: no libstdc++/libgcc/winpthread DLLs to copy next to it.
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
