# GoogleTest and GoogleMock built for the target system from their sources
# (Debian's googletest package installs them in /usr/src/googletest). Gives
# the same GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main
# targets as find_package(GTest).
set(DORVEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target system")
if(NOT EXISTS ${DORVEL_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${DORVEL_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${DORVEL_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(name gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${name})
        add_library(GTest::${name} ALIAS ${name})
    endif()
    # Their headers are not ours: no warnings from them, as with the
    # installed package.
    get_target_property(dirs ${name} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
        set_property(TARGET ${name} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
    endif()
endforeach()
