# Builds Dorvel.dll alone in another configuration (BUILD_TYPE) or with the
# compilers' other thread model (THREADS: win32, which has no std::mutex or
# std::thread), checks its export and import tables and its debug link, and
# runs the hosts (the ordinal host and the version resource test, built in
# the main cross build) against it: every configuration's module exports
# the seven functions, and the module needs nothing of the posix thread
# model that the test suite is built with.
#
# -DSOURCE_DIR -DWORK_DIR -DGENERATOR -DTOOLCHAIN -DOBJDUMP
# -DHOSTS (programs separated by |)
# -DEMULATOR (the emulator command, its arguments separated by |)
# -DBUILD_TYPE (default RelWithDebInfo) -DTHREADS (default posix)
# -DGDB (optional: then the debug link is checked too)
cmake_minimum_required(VERSION 3.20)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(NOT BUILD_TYPE)
    set(BUILD_TYPE RelWithDebInfo)
endif()
if(NOT THREADS)
    set(THREADS posix)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DDORVEL_MINGW_THREADS=${THREADS}
    -DDORVEL_WERROR=ON -DDORVEL_BUILD_TESTS=OFF -DDORVEL_BUILD_TOOLS=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target Dorvel --parallel 4)
run(${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DMODULE=${WORK_DIR}/build/Dorvel.dll
    -P ${CMAKE_CURRENT_LIST_DIR}/check_module_tables.cmake)
message("${BUILD_TYPE}, ${THREADS} threads:\n${run_output}")
if(GDB)
    run(${CMAKE_COMMAND} -DGDB=${GDB} -DOBJDUMP=${OBJDUMP} -DMODULE=${WORK_DIR}/build/Dorvel.dll
        -DWORK_DIR=${WORK_DIR}/debug-link -P ${CMAKE_CURRENT_LIST_DIR}/check_debug_link.cmake)
endif()

# Each host loads Dorvel.dll from its own directory.
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" hosts "${HOSTS}")
foreach(host IN LISTS hosts)
    file(COPY ${host} DESTINATION ${WORK_DIR}/build)
    get_filename_component(host_name ${host} NAME)
    run(${emulator} ${WORK_DIR}/build/${host_name})
    message("${run_output}")
endforeach()
