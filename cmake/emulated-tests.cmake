# Test programs of a cross build run under CMAKE_CROSSCOMPILING_EMULATOR
# (Wine for the Windows build). Listing each program's tests would start the
# emulator once per test case, at build time; instead gtest_discover_tests
# registers the whole program as one CTest test, which runs every case in one
# process. Included after include(GoogleTest), whose function this replaces.

# Creates the Wine prefix and starts its server, kept running for the whole
# run so that every program starts warm, before the first program runs,
# and stops it after the last one (tests/windows/wine_stage.sh). With the
# Linux simulator (DORVEL_LINUX_PRINTER_SIM), a printer on a
# pseudo-terminal is the prefix's COM5 for as long (DORVEL_WINE_STAGE/com5
# names the terminal); the server stops before that terminal closes.
if(DORVEL_WINE)
    find_program(DORVEL_LINUX_PRINTER_SIM dorvel-printer-sim DOC "The Linux dorvel-printer-sim, for the Wine tests")
    set(sim "")
    if(DORVEL_LINUX_PRINTER_SIM)
        set(sim ${DORVEL_LINUX_PRINTER_SIM})
    endif()
    set(DORVEL_WINE_STAGE ${PROJECT_BINARY_DIR}/wine-stage)
    foreach(action start stop)
        add_test(NAME wine_prefix_${action}
            COMMAND ${CMAKE_COMMAND} -E env ${DORVEL_WINE_ENV} WINE=${DORVEL_WINE} SIM=${sim}
                bash ${PROJECT_SOURCE_DIR}/tests/windows/wine_stage.sh ${action} ${DORVEL_WINE_STAGE})
    endforeach()
    set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
    set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
endif()

# Marks tests that run a program under the emulator.
function(dorvel_emulated_test name)
    if(DORVEL_WINE)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
endfunction()

# Takes GoogleTest's arguments; uses the prefix, suffix, working directory,
# extra arguments and properties. A TIMEOUT among the properties is meant for
# one test case, not for the whole program, which gets a bound of its own.
function(gtest_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
        "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
        "EXTRA_ARGS;PROPERTIES;TEST_FILTER")
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        return()  # built, but nothing here can run it
    endif()
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(name ${arg_TEST_PREFIX}${target}${arg_TEST_SUFFIX})
    add_test(NAME ${name} COMMAND ${target} --gtest_color=no ${arg_EXTRA_ARGS}
        WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
    if(arg_PROPERTIES)
        set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    dorvel_emulated_test(${name})
endfunction()
