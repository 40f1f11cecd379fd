# Runs doxygen with the docs target's configuration (DOXYFILE) in WORK_DIR.
#   HEADER unset: on the real headers, which must give no warning at all.
#   HEADER set:   on a copy of that header with one undocumented macro added
#                 before its include guard's end, which must fail the build
#                 and name the macro.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(config "@INCLUDE = ${DOXYFILE}\nOUTPUT_DIRECTORY = ${WORK_DIR}/out\n")
if(DEFINED HEADER)
    file(READ ${HEADER} text)
    string(FIND "${text}" "#ifdef __cplusplus\n}" end REVERSE)
    if(end LESS 0)
        message(FATAL_ERROR "${HEADER}: no closing extern \"C\" block to add the probe before")
    endif()
    string(SUBSTRING "${text}" 0 ${end} before)
    string(SUBSTRING "${text}" ${end} -1 after)
    get_filename_component(name ${HEADER} NAME)
    file(WRITE ${WORK_DIR}/${name} "${before}#define DORVEL_UNDOCUMENTED_PROBE 1\n\n${after}")
    string(APPEND config "INPUT = ${WORK_DIR}/${name}\n")
endif()
file(WRITE ${WORK_DIR}/Doxyfile "${config}")
execute_process(COMMAND ${DOXYGEN} ${WORK_DIR}/Doxyfile WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(DEFINED HEADER)
    if(status EQUAL 0)
        message(FATAL_ERROR "doxygen accepted an undocumented macro:\n${out}${err}")
    endif()
    if(NOT err MATCHES "DORVEL_UNDOCUMENTED_PROBE")
        message(FATAL_ERROR "doxygen failed, but without naming the undocumented macro:\n${err}")
    endif()
    message(STATUS "rejected as it should be:\n${err}")
else()
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "doxygen (status ${status}):\n${out}${err}")
    endif()
    if(NOT EXISTS ${WORK_DIR}/out/html/dorvel_8h.html)
        message(FATAL_ERROR "doxygen wrote no page for dorvel.h")
    endif()
    # The header's page lists every export, record and result code.
    file(READ ${WORK_DIR}/out/html/dorvel_8h.html page)
    foreach(name Initialize Finalize RegisterCallback UnregisterCallback GetBuzzerSetting SetBuzzerSetting
            TestBuzzerRing PortApi BuzzerSetting BuzzerRingParam ProgressCallback DorvelHandle
            RESULT_OK RESULT_NO_REPLY RESULT_FAILURE)
        if(NOT page MATCHES ">${name}<")
            message(FATAL_ERROR "the page of dorvel.h does not list ${name}")
        endif()
    endforeach()
endif()
