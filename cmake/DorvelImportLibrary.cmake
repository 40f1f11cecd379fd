# Part of the Windows build's CMake package (included by DorvelConfig.cmake):
# Dorvel::Dorvel links libDorvel.dll.a, the import library for mingw-w64;
# a project whose toolchain takes .lib import libraries (MSVC, clang-cl,
# clang with lld-link) links Dorvel.lib from the same folder instead.
if(CMAKE_IMPORT_LIBRARY_SUFFIX STREQUAL ".lib")
    get_target_property(_dorvel_configurations Dorvel::Dorvel IMPORTED_CONFIGURATIONS)
    foreach(_dorvel_configuration IN LISTS _dorvel_configurations)
        get_target_property(_dorvel_implib Dorvel::Dorvel IMPORTED_IMPLIB_${_dorvel_configuration})
        if(_dorvel_implib)
            get_filename_component(_dorvel_implib_dir "${_dorvel_implib}" DIRECTORY)
            set_property(TARGET Dorvel::Dorvel PROPERTY
                IMPORTED_IMPLIB_${_dorvel_configuration} "${_dorvel_implib_dir}/Dorvel.lib")
        endif()
    endforeach()
    unset(_dorvel_configurations)
    unset(_dorvel_configuration)
    unset(_dorvel_implib)
    unset(_dorvel_implib_dir)
endif()
