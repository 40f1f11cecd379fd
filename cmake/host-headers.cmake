# A cross build takes header-only libraries (CLI11, nlohmann-json, toml++)
# and libserialport's declarations from the build machine's /usr/include.
# Their CMake targets would add -isystem /usr/include, which puts the
# build machine's C headers before the target's own: each is linked instead
# (a symbolic link, Boost's headers being some 15 000 files) from a folder
# of its own in the build tree, at configure time, which the targets that
# need it add to their include path.
#
#   dorvel_host_headers(TARGET PRIVATE|PUBLIC NAME...)
#
# NAME is a file or folder under /usr/include (CLI, nlohmann, toml++, boost,
# libserialport.h). The folder is ${PROJECT_BINARY_DIR}/host-include.
set(DORVEL_HOST_INCLUDE_DIR ${PROJECT_BINARY_DIR}/host-include)
function(dorvel_host_headers target scope)
    foreach(name IN LISTS ARGN)
        set(from /usr/include/${name})
        if(NOT EXISTS ${from})
            message(FATAL_ERROR "${from} is missing: run scripts/install-deps.sh")
        endif()
        if(NOT EXISTS ${DORVEL_HOST_INCLUDE_DIR}/${name})
            file(MAKE_DIRECTORY ${DORVEL_HOST_INCLUDE_DIR})
            file(CREATE_LINK ${from} ${DORVEL_HOST_INCLUDE_DIR}/${name} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} SYSTEM ${scope} ${DORVEL_HOST_INCLUDE_DIR})
endfunction()
