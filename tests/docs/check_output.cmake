# Runs COMMAND (a list) and requires its exit status to be STATUS and its
# standard output to be the text of the file EXPECTED, byte for byte.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 240)
file(READ ${EXPECTED} expected)
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "exit status ${status}, not ${STATUS}:\n${out}${err}")
endif()
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "the output is not that of ${EXPECTED}:\n--- expected\n${expected}--- printed\n${out}${err}")
endif()
