# Installs the build into a fresh prefix, then builds and runs a small C host
# against it twice: through find_package(Dorvel) and through pkg-config; with
# PORTS, also a host of libDorvelPort that reads the built-in simulator
# through a sim: URI, built the same two ways.
# HOST_FLAGS carries the sanitizer flags of a sanitizer build, whose library
# needs its runtime in the host too.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/c_host -B ${WORK_DIR}/cmake-host
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
        "-DCMAKE_C_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the C host against the installed package failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the C host against the installed package failed")
endif()
execute_process(COMMAND ${WORK_DIR}/cmake-host/c_host RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "c host: ok, Dorvel ${VERSION}\n")
    message(FATAL_ERROR "the C host built with find_package failed (${status}): ${out}")
endif()
if(NOT EXISTS ${prefix}/include/dorvel_version.h)
    message(FATAL_ERROR "dorvel_version.h is not installed beside dorvel.h")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    file(GLOB pcdir LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "${pcdir}")
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs dorvel
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "pkg-config does not know dorvel")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
    execute_process(COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${host_flags}
            ${SOURCE_DIR}/tests/install/c_host/c_host.c ${flags} -o ${WORK_DIR}/pc_host
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "building the C host with pkg-config flags failed")
    endif()
    get_filename_component(libdir ${pcdir} DIRECTORY)
    set(ENV{LD_LIBRARY_PATH} "${libdir}")
    execute_process(COMMAND ${WORK_DIR}/pc_host RESULT_VARIABLE status OUTPUT_VARIABLE out)
    if(NOT status EQUAL 0 OR NOT out STREQUAL "c host: ok, Dorvel ${VERSION}\n")
        message(FATAL_ERROR "the C host built with pkg-config failed (${status}): ${out}")
    endif()
    execute_process(COMMAND ${PKG_CONFIG} --modversion dorvel OUTPUT_VARIABLE modversion
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT modversion STREQUAL VERSION)
        message(FATAL_ERROR "pkg-config gives dorvel version '${modversion}', expected ${VERSION}")
    endif()
endif()

if(PORTS)
    set(state ${WORK_DIR}/sim-state)
    file(WRITE ${state} "119 7\n126 300\n")
    set(expected "port host: 7 3 2 5 1 0 4 300\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/port_host -B ${WORK_DIR}/port-host
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
            "-DCMAKE_C_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}"
        RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring the port host against the installed package failed")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/port-host RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "building the port host with find_package failed")
    endif()
    execute_process(COMMAND ${WORK_DIR}/port-host/port_host sim:${state}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
        message(FATAL_ERROR "the port host built with find_package failed (${status}): ${out}${err}")
    endif()
    if(PKG_CONFIG)
        execute_process(COMMAND ${PKG_CONFIG} --cflags --libs dorvel-port
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "pkg-config does not know dorvel-port")
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        execute_process(COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${host_flags}
                ${SOURCE_DIR}/tests/install/port_host/port_host.c ${flags} -o ${WORK_DIR}/pc_port_host
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "building the port host with pkg-config flags failed")
        endif()
        execute_process(COMMAND ${WORK_DIR}/pc_port_host sim:${state}
            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
            message(FATAL_ERROR "the port host built with pkg-config failed (${status}): ${out}${err}")
        endif()
        execute_process(COMMAND ${PKG_CONFIG} --modversion dorvel-port OUTPUT_VARIABLE modversion
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT modversion STREQUAL VERSION)
            message(FATAL_ERROR "pkg-config gives dorvel-port version '${modversion}', expected ${VERSION}")
        endif()
    endif()
    if(NOT EXISTS ${prefix}/include/dorvel_port.h)
        message(FATAL_ERROR "dorvel_port.h is not installed beside dorvel.h")
    endif()
endif()
