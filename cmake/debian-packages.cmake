# The Debian packages, made by CPack's DEB generator from the install
# components (scripts/package.sh builds them):
#   libdorvel1      runtime      libDorvel.so.1
#   libdorvelport1  port         libDorvelPort.so.1 (the ports by URI; named after its soname)
#   libdorvel-dev   development  headers, libDorvel.so, libDorvelPort.so, CMake package, dorvel.pc,
#                                dorvel-port.pc
#   dorvel-tools    tools        dorvel, dorvel-printer-sim, manual pages, completion
#   python3-dorvel  python       the Python package dorvel
# Their dependencies on other packages are found by dpkg-shlibdeps.
# Included from the top CMakeLists of a top-level, non-Windows build.

set(DORVEL_DEB_RUNTIME libdorvel${PROJECT_VERSION_MAJOR})
set(DORVEL_DEB_PORT libdorvelport1)
set(DORVEL_DEB_DEVELOPMENT libdorvel-dev)
set(DORVEL_DEB_TOOLS dorvel-tools)
set(DORVEL_DEB_PYTHON python3-dorvel)
set(DORVEL_DEB_COMPONENTS runtime port development tools python)
set(CPACK_PACKAGE_CONTACT "The Dorvel authors <dorvel@example.org>")

# Each package carries the licence as /usr/share/doc/PACKAGE/copyright and
# the changelog as changelog.gz (a native package: the version has no Debian
# revision).
if(DORVEL_DEBIAN_PACKAGES)
    find_program(DORVEL_GZIP gzip REQUIRED)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
    # CHANGELOG.md in Debian's changelog format (cmake/debian-changelog.awk).
    find_program(DORVEL_AWK awk REQUIRED)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
        COMMAND sh -c "\"$0\" -v source=dorvel -v \"maintainer=$1\" -f \"$2\" \"$3\" > \"$4\""
            ${DORVEL_AWK} "${CPACK_PACKAGE_CONTACT}" ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/debian/changelog
        COMMAND ${DORVEL_GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/changelog
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
        VERBATIM)
    add_custom_target(dorvel_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
    foreach(component ${DORVEL_DEB_COMPONENTS})
        string(TOUPPER ${component} upper)
        install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DORVEL_DEB_${upper}} COMPONENT ${component})
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Dorvel authors")
# Each package's description below starts with its own synopsis line. CPack
# puts the summary in front of it unless the summary is CPack's default one,
# so the summary is left at that default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DORVEL_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Package dependencies between the components, with the exact version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "library that reads, changes and tests receipt-printer buzzer settings
Dorvel builds a receipt printer's binary commands for its buzzer settings,
sends them through a table of port functions that the host program supplies
(serial, USB, network), reads and parses the printer's replies, and reports
progress through a callback. It throws nothing, starts no thread, keeps no
file, and returns a documented result code for every outcome.
.
This package holds the shared library libDorvel.so.1.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${DORVEL_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file that lets dpkg-shlibdeps find this package for programs
# linked with libDorvel.so.1 (only this package holds a shared library), and
# the ldconfig trigger that updates the loader's cache.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian-triggers/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_PORT_DESCRIPTION
    "printer ports by URI for hosts of the Dorvel buzzer library
libDorvelPort opens a receipt printer's line by URI (sim:FILE, the built-in
simulated printer; tcp://HOST[:PORT]; serial:PATH; usblp:PATH) with line
options in the URI's query, and gives the table of port functions that a
host hands to libDorvel, with the reply gathering the library expects. Any
number of ports may be open at once.
.
This package holds the shared library libDorvelPort.so.1.")
set(CPACK_DEBIAN_PORT_PACKAGE_NAME ${DORVEL_DEB_PORT})
set(CPACK_DEBIAN_PORT_PACKAGE_SECTION libs)
# Serial ports load libserialport.so.0 at run time (dlopen), which
# dpkg-shlibdeps cannot see: suggested, as a serial line is optional.
set(CPACK_DEBIAN_PORT_PACKAGE_SUGGESTS libserialport0)
# Packed relative relocations (ports/CMakeLists.txt) need the loader of glibc
# 2.36 (the version GLIBC_ABI_DT_RELR), which libc6's symbols file does not
# map: stated here, beside what dpkg-shlibdeps finds.
if(DORVEL_PACK_RELATIVE_RELOCS)
    set(CPACK_DEBIAN_PORT_PACKAGE_DEPENDS "libc6 (>= 2.36)")
endif()
set(CPACK_DEBIAN_PORT_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian-triggers/triggers)

set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "development files of the Dorvel receipt-printer buzzer library
Dorvel builds a receipt printer's binary commands for its buzzer settings,
sends them through a table of port functions that the host program supplies,
and parses the printer's replies.
.
This package holds the headers dorvel.h, dorvel_version.h and dorvel_port.h,
the links libDorvel.so and libDorvelPort.so, the CMake package
(find_package(Dorvel), targets Dorvel::Dorvel and Dorvel::Port) and the
pkg-config files dorvel.pc and dorvel-port.pc.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime port)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${DORVEL_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "command-line host and printer simulator for the Dorvel library
dorvel reads, changes and tests the buzzer settings of receipt printers on
the network, on serial lines and on USB printer-class devices, through
libDorvel, and with dorvel serve gives technicians a page in the browser
for them on the local machine; dorvel-printer-sim serves a simulated
printer over TCP or a pseudo-terminal, for trying hosts without a device.
.
With manual pages and a bash completion for dorvel, and the Ansible
collection dorvel.printer (module dorvel_buzzer), which keeps the buzzer
settings of printers as a playbook says.")
# dorvel loads libDorvel.so.1 at run time (dlopen), which dpkg-shlibdeps
# cannot see: the dependency is stated.
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${DORVEL_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# dorvel's serial ports load libserialport.so.0 at run time (dlopen), and
# so does its ports listing (without it, only what /sys shows): recommended,
# as dpkg-shlibdeps cannot see it. The Ansible collection is used by
# ansible-core, on the controller.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS libserialport0)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS ansible-core)

set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python package for the Dorvel receipt-printer buzzer library
The Python 3 package dorvel reads, changes and tests the buzzer settings of
receipt printers through libDorvel and libDorvelPort (pure Python over
ctypes): a printer is opened by URI, its values read and written (and read
back), its buzzer rung; every failure raises a typed exception.
dorvel.Simulator runs dorvel-printer-sim for trying scripts without a
printer.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${DORVEL_DEB_PYTHON})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# The package loads both libraries with ctypes, which dpkg-shlibdeps cannot
# see: the dependencies are stated. dorvel.Simulator runs dorvel-printer-sim.
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime port)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.9)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS ${DORVEL_DEB_TOOLS})

# The packages that hold Python modules byte-compile them at install and
# remove the byte code at removal (cmake/debian-python): python3-dorvel its
# public package, dorvel-tools the Ansible collection's module (a private
# directory).
function(dorvel_debian_python_scripts component DEB_PACKAGE DEB_PYTHON_MODULE_DIR DEB_PYTHON_PRIVATE_DIR)
    set(scripts "")
    foreach(script postinst prerm)
        configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-python/${script}.in
            ${PROJECT_BINARY_DIR}/debian/${DEB_PACKAGE}/${script} @ONLY)
        list(APPEND scripts ${PROJECT_BINARY_DIR}/debian/${DEB_PACKAGE}/${script})
    endforeach()
    set(CPACK_DEBIAN_${component}_PACKAGE_CONTROL_EXTRA ${scripts} PARENT_SCOPE)
endfunction()
dorvel_debian_python_scripts(PYTHON ${DORVEL_DEB_PYTHON}
    ${CPACK_PACKAGING_INSTALL_PREFIX}/lib/python3/dist-packages/dorvel "")
set(DORVEL_DEB_COLLECTION_DIR
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/dorvel/printer)
dorvel_debian_python_scripts(TOOLS ${DORVEL_DEB_TOOLS} ${DORVEL_DEB_COLLECTION_DIR} ${DORVEL_DEB_COLLECTION_DIR})

include(CPack)
