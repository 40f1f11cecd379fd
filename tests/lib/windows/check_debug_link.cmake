# Fails unless MODULE (Dorvel.dll) is stripped of its debug information and
# a debugger finds it through the module's debug link, in MODULE.debug
# beside it: GDB gives the source line of each of the seven exports from
# interface/exports.cpp. The module alone, in WORK_DIR, has no line
# information.
#
# -DGDB -DOBJDUMP -DMODULE -DWORK_DIR
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${MODULE} failed")
endif()
set(errors "")
if(headers MATCHES " (\\.debug_[a-z_]+) ")
    list(APPEND errors "the module holds debug information (${CMAKE_MATCH_1})")
endif()
if(NOT headers MATCHES " \\.gnu_debuglink ")
    list(APPEND errors "the module has no debug link")
endif()
if(NOT EXISTS ${MODULE}.debug)
    list(APPEND errors "no ${MODULE}.debug")
endif()

set(exports Initialize@4 Finalize@4 RegisterCallback@12 UnregisterCallback@4
    GetBuzzerSetting@8 SetBuzzerSetting@8 TestBuzzerRing@8)
set(commands "")
foreach(export IN LISTS exports)
    string(REGEX REPLACE "@.*" "" name ${export})
    list(APPEND commands -ex "info line ${name}")
endforeach()
execute_process(COMMAND ${GDB} -nx -batch ${commands} ${MODULE}
    OUTPUT_VARIABLE lines ERROR_VARIABLE lines RESULT_VARIABLE status)
foreach(export IN LISTS exports)
    if(NOT lines MATCHES "Line [0-9]+ of \"[^\"]*interface/exports\\.cpp\" starts at address 0x[0-9a-f]+ <${export}>")
        list(APPEND errors "no source line for ${export}")
    endif()
endforeach()

# Without the .debug file beside it, the same module has no line information.
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${MODULE} DESTINATION ${WORK_DIR})
get_filename_component(module_name ${MODULE} NAME)
execute_process(COMMAND ${GDB} -nx -batch -ex "info line Initialize" ${WORK_DIR}/${module_name}
    OUTPUT_VARIABLE alone ERROR_VARIABLE alone)
if(NOT alone MATCHES "^No line number information available for address 0x[0-9a-f]+ <Initialize>\n$")
    list(APPEND errors "the module alone gives: ${alone}")
endif()

if(errors)
    string(REPLACE ";" "\n  " errors "${errors}")
    message(FATAL_ERROR "${MODULE}:\n  ${errors}\ngdb said:\n${lines}")
endif()
message(STATUS "debug link: the seven exports' lines from ${module_name}.debug")
