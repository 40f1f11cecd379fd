# The check itself, on fixture/: base/ below top/. base/uses_top.c includes
# its own options.h (top/ has one too), which is no fault, and top.h, which
# only top/ has: the check fails and names that include alone.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/fixture "-DPRODUCTS=base;top"
        -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected_first "base/uses_top.c includes top.h of top/, a product above base/\n")
string(FIND "${err}" "${expected_first}" at)
if(status EQUAL 0 OR NOT at EQUAL 0 OR NOT err MATCHES "\n  1 include\\(s\\) point up\n")
    message(FATAL_ERROR "expected exit status 1 and, first, '${expected_first}'; got ${status}:\n${out}${err}")
endif()

# The check of public headers, on top/ and app/ of the same fixture: app/
# uses top/ through top/include/top_api.h, which is no fault, and through
# top/src/internal.h, which is: the check fails and names that include alone.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/fixture "-DPRODUCTS=top;app"
        "-DPUBLIC=top/include" -P ${CMAKE_CURRENT_LIST_DIR}/check_public_headers.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected_first "app/uses_private.c includes internal.h, a private header (top/src/internal.h)\n")
string(FIND "${err}" "${expected_first}" at)
if(status EQUAL 0 OR NOT at EQUAL 0 OR NOT err MATCHES "\n  1 include\\(s\\) of private headers\n")
    message(FATAL_ERROR "expected exit status 1 and, first, '${expected_first}'; got ${status}:\n${out}${err}")
endif()
