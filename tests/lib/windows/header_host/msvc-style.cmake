# An MSVC-style toolchain without a C runtime or a Windows SDK: clang for
# i686-pc-windows-msvc, linking with lld-link, entry point HostEntry (see
# header_host.c). What kernel32 functions the host calls come from an import
# library given as HOST_LIBRARIES. The CMake package of Dorvel then gives
# Dorvel.lib.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib -Wl,/entry:HostEntry")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No C runtime, no Windows SDK")
