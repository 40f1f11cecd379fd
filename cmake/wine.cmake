# Windows: running the cross-built programs (the tests) under Wine. Included
# from the top CMakeLists of a Windows build, so that every folder sees the
# emulator.

# Programs built here run under Wine, in a prefix of this build tree.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(DORVEL_WINE wine)
    if(DORVEL_WINE)
        set(DORVEL_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
        # A 32-bit prefix without Wine's debug output; no .NET or HTML engine
        # installers, and no desktop menu entries written outside the prefix.
        set(DORVEL_WINE_ENV
            WINEPREFIX=${DORVEL_WINEPREFIX} WINEARCH=win32 WINEDEBUG=-all
            WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${DORVEL_WINE_ENV} ${DORVEL_WINE})
    else()
        message(STATUS "wine not found: the Windows programs are built but not run")
    endif()
endif()
