# Cross build of the Windows x64 DLL with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix,
# mingw-w64-x86-64-dev), tests run under wine64 (Debian: wine64).
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# The compiler is the posix threads variant. Everything the compiler would otherwise need at run
# time (libgcc, libstdc++, winpthread) is linked in statically, so the DLL and the test programs
# import nothing but the system's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QEN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QEN_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QEN_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QEN_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QEN_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QEN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C runtime's own printf family differs from the C standard (and from glibc) in how it
# formats and rounds; the library's texts, such as the "%.0f" parts of a series key, must come
# out the same on both builds, so the standard-conforming implementation of mingw-w64 is used.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# No runtime DLL of the compiler: libgcc, libstdc++ and winpthread come from their archives.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# GoogleTest for mingw and the wine runner of the test programs, once the project is declared.
set(CMAKE_PROJECT_qen_wyx_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/windows-project.cmake)
