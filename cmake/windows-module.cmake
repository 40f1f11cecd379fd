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

# The exports come from Dorvel.def, by ordinal 2 to 8 and by undecorated
# name; nothing is marked dllexport. The .def spells each function as the
# __stdcall symbol the objects define, Name@N (N: the bytes of arguments it
# pops), which the import libraries need; --kill-at keeps the @N out of the
# module's export table. The C and C++ runtimes are linked in, so the module
# imports only system DLLs.
target_sources(Dorvel PRIVATE
    $<TARGET_OBJECTS:dorvel_winapp> $<TARGET_OBJECTS:dorvel_app> ${CMAKE_CURRENT_SOURCE_DIR}/Dorvel.def)
set_target_properties(Dorvel PROPERTIES PREFIX "" IMPORT_PREFIX "lib")

# The version resource (file and product version, product name, original
# file name), compiled by windres.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/Dorvel.rc.in ${PROJECT_BINARY_DIR}/Dorvel.rc @ONLY)
target_sources(Dorvel PRIVATE ${PROJECT_BINARY_DIR}/Dorvel.rc)
target_link_options(Dorvel PRIVATE
    -static -static-libgcc -static-libstdc++
    LINKER:--kill-at)
# The module's preferred load address, stated: the linker would derive it
# from the output path it is given (its automatic image base hashes that
# text), so that where the build puts the module would move it. 0x70180000
# is the address it chose for the module linked as Dorvel.dll.
target_link_options(Dorvel PRIVATE LINKER:--image-base=0x70180000)

# Link-time optimisation (Release, MinSizeRel) sees no use of a function that
# only the .def names and drops it: all seven entries of the export table
# then hold one address outside the code. Each export is named to the linker
# as an undefined symbol, which the optimiser keeps; the names come from the
# .def itself.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/Dorvel.def dorvel_def_exports REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*@[0-9]+[ \t]")
foreach(line IN LISTS dorvel_def_exports)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*@[0-9]+" name "${line}")
    target_link_options(Dorvel PRIVATE "LINKER:--undefined=_${name}")
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Dorvel.def)

# Debug information in every configuration (-g changes no code), split off
# after the link: Dorvel.dll is stripped and names Dorvel.dll.debug beside it
# by a debug link (name and CRC), where a debugger finds it. The import
# libraries are made from Dorvel.def with its decorated names, each importing
# the function by its undecorated name (-k): libDorvel.dll.a for mingw-w64
# (in place of the linker's own, whose undecorated symbols a host compiled
# against dorvel.h cannot find) and Dorvel.lib for MSVC-style linkers.
foreach(target dorvel_core dorvel_lock dorvel_system dorvel_winapp dorvel_app)
    target_compile_options(${target} PRIVATE -g)
endforeach()
target_link_options(Dorvel PRIVATE -g)
find_program(DORVEL_OBJCOPY NAMES ${CMAKE_OBJCOPY} i686-w64-mingw32-objcopy REQUIRED)
find_program(DORVEL_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)
find_program(DORVEL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(DORVEL_DEF ${CMAKE_CURRENT_SOURCE_DIR}/Dorvel.def)
add_custom_command(TARGET Dorvel POST_BUILD
    COMMAND ${DORVEL_OBJCOPY} --only-keep-debug Dorvel.dll Dorvel.dll.debug
    COMMAND ${DORVEL_OBJCOPY} --strip-all --add-gnu-debuglink=Dorvel.dll.debug Dorvel.dll
    COMMAND ${DORVEL_DLLTOOL} -k -d ${DORVEL_DEF} -D Dorvel.dll -l $<TARGET_LINKER_FILE:Dorvel>
    COMMAND ${DORVEL_LLVM_DLLTOOL} -m i386 -k -d ${DORVEL_DEF} -D Dorvel.dll -l Dorvel.lib
    WORKING_DIRECTORY $<TARGET_FILE_DIR:Dorvel>
    COMMENT "Dorvel.dll: debug information into Dorvel.dll.debug; import libraries from Dorvel.def"
    VERBATIM)
install(FILES $<TARGET_FILE:Dorvel>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES $<TARGET_FILE_DIR:Dorvel>/Dorvel.lib ${DORVEL_DEF}
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The CMake package picks the import library that suits the host's linker.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/DorvelImportLibrary.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Dorvel COMPONENT development)
