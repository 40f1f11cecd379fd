# Configures, builds and runs tests/install/subdirectory_host, which takes the
# source tree as a dependency the way USE says (subdirectory or
# fetchcontent), then checks that the C host ran and saw the version header.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subdirectory_host -B ${WORK_DIR}
        -DDORVEL_SOURCE_DIR=${SOURCE_DIR} -DDORVEL_USE=${USE}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring a project that uses Dorvel by ${USE} failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building a project that uses Dorvel by ${USE} failed:\n${out}${err}")
endif()
execute_process(COMMAND ${WORK_DIR}/c_host RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "c host: ok, Dorvel ${VERSION}\n")
    message(FATAL_ERROR "the C host built by ${USE} failed (${status}): ${out}")
endif()
