# Fails unless LIBRARY's dynamic symbol table defines exactly the seven
# exported functions.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    # Version nodes of the linker script are not symbols of ours.
    if(NOT name MATCHES "^(VERS_|DORVEL_)")
        list(APPEND found ${name})
    endif()
endforeach()
list(SORT found)
set(expected Finalize GetBuzzerSetting Initialize RegisterCallback SetBuzzerSetting TestBuzzerRing UnregisterCallback)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported symbols are\n  ${found}\nexpected\n  ${expected}")
endif()
message(STATUS "exports: ${found}")
