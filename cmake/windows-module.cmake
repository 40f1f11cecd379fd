# Windows: Dorvel.dll, the module a 32-bit host loads. Included from
# lib/CMakeLists.txt after the Dorvel target is defined, so that its relative
# paths are those of lib/.

# The application object and the framework layer that loads it (winapp/).
# Object libraries, so that the linker takes this DllMain rather than the
# runtime's default one.
add_library(dorvel_winapp OBJECT winapp/winapp.cpp winapp/dll_main.cpp)
add_library(dorvel_app OBJECT dorvel_app.cpp)
foreach(target dorvel_winapp dorvel_app)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
    target_link_libraries(${target} PRIVATE dorvel_warnings)
endforeach()

# The exports come from Dorvel.def, by undecorated name and by ordinal 2 to
# 8; nothing is marked dllexport. The stdcall exports are _Name@N in the
# objects: --enable-stdcall-fixup binds the .def's plain names to them and
# --kill-at keeps the @N spellings out of the export table. The C and C++
# runtimes are linked in, so the module imports only system DLLs.
target_sources(Dorvel PRIVATE
    $<TARGET_OBJECTS:dorvel_winapp> $<TARGET_OBJECTS:dorvel_app> ${CMAKE_CURRENT_SOURCE_DIR}/Dorvel.def)
set_target_properties(Dorvel PROPERTIES PREFIX "" IMPORT_PREFIX "")

# The version resource (file and product version, product name, original
# file name), compiled by windres.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/Dorvel.rc.in ${PROJECT_BINARY_DIR}/Dorvel.rc @ONLY)
target_sources(Dorvel PRIVATE ${PROJECT_BINARY_DIR}/Dorvel.rc)
target_link_options(Dorvel PRIVATE
    -static -static-libgcc -static-libstdc++
    LINKER:--kill-at LINKER:--enable-stdcall-fixup)
