# Cross build for 32-bit Windows with Debian's mingw-w64 i686 compilers:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# DORVEL_MINGW_THREADS picks the compilers' thread model. "posix" (the
# default) has std::mutex and std::thread, which the test suite uses;
# "win32" is the compilers' plain default, in which GCC 12 has neither. The
# module itself needs neither (its lock is a critical section, its pause is
# Sleep) and builds with both.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(DORVEL_MINGW_THREADS posix CACHE STRING "Thread model of the mingw-w64 compilers (posix or win32)")
set_property(CACHE DORVEL_MINGW_THREADS PROPERTY STRINGS posix win32)
if(NOT DORVEL_MINGW_THREADS MATCHES "^(posix|win32)$")
    message(FATAL_ERROR "DORVEL_MINGW_THREADS must be posix or win32, not '${DORVEL_MINGW_THREADS}'")
endif()

set(DORVEL_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DORVEL_MINGW_TRIPLET}-gcc-${DORVEL_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${DORVEL_MINGW_TRIPLET}-g++-${DORVEL_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${DORVEL_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${DORVEL_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${DORVEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Windows host has none of the compiler's runtime DLLs: link the C and C++
# runtimes (and the threads library) into every program and module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
