# Windows: DorvelPort.dll beside Dorvel.dll, exporting the functions of
# dorvel_port.h by their plain (cdecl) names and nothing else, with both
# import libraries made from its .def as the module's are: libDorvelPort.dll.a
# (dlltool) for mingw-w64 and DorvelPort.lib (llvm-dlltool) for MSVC-style
# linkers. The .def is generated at configure time from the header's
# DORVEL_PORT_API declarations, the one list of the exports.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/dorvel_port.h port_api_lines REGEX "^DORVEL_PORT_API ")
set(port_def "LIBRARY DorvelPort.dll\nEXPORTS\n")
foreach(line IN LISTS port_api_lines)
    string(REGEX MATCH "dorvel_port_[a-z_]+\\(" name "${line}")
    string(REPLACE "(" "" name "${name}")
    string(APPEND port_def "    ${name}\n")
    # Link-time optimisation keeps what the linker is told is needed.
    target_link_options(DorvelPort PRIVATE "LINKER:--undefined=_${name}")
endforeach()
set(DORVEL_PORT_DEF ${CMAKE_CURRENT_BINARY_DIR}/DorvelPort.def)
file(CONFIGURE OUTPUT ${DORVEL_PORT_DEF} CONTENT "${port_def}" NEWLINE_STYLE UNIX)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/include/dorvel_port.h)

target_sources(DorvelPort PRIVATE ${DORVEL_PORT_DEF})
set_target_properties(DorvelPort PROPERTIES
    PREFIX "" IMPORT_PREFIX "lib" OUTPUT_NAME DorvelPort
    RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:Dorvel>
    ARCHIVE_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:Dorvel>)
target_link_options(DorvelPort PRIVATE -static -static-libgcc -static-libstdc++ LINKER:--no-undefined)

find_program(DORVEL_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)
find_program(DORVEL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
add_custom_command(TARGET DorvelPort POST_BUILD
    COMMAND ${DORVEL_DLLTOOL} -d ${DORVEL_PORT_DEF} -D DorvelPort.dll -l $<TARGET_LINKER_FILE:DorvelPort>
    COMMAND ${DORVEL_LLVM_DLLTOOL} -m i386 -d ${DORVEL_PORT_DEF} -D DorvelPort.dll -l DorvelPort.lib
    WORKING_DIRECTORY $<TARGET_FILE_DIR:DorvelPort>
    COMMENT "DorvelPort.dll: import libraries from DorvelPort.def"
    VERBATIM)
install(FILES $<TARGET_FILE_DIR:DorvelPort>/DorvelPort.lib DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
