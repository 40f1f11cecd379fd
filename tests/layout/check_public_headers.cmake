# Each product uses another only through that one's public headers: no
# source file of a product includes a header that is found, outside the
# product itself, only in another product's private files. PRODUCTS lists
# the product folders of ROOT; PUBLIC the folders (relative to ROOT) that
# hold public headers (a product's include/, say). An include names a header
# of the folder whose file ends with its path, as check_includes.cmake
# reads it.
#
#   cmake -DROOT=DIR "-DPRODUCTS=lib;ports;cli" "-DPUBLIC=ports/include;..." -P check_public_headers.cmake
if(NOT ROOT OR NOT PRODUCTS)
    message(FATAL_ERROR "usage: cmake -DROOT=DIR -DPRODUCTS=folder;... -DPUBLIC=folder;... -P check_public_headers.cmake")
endif()

# Every file of each product, indexed by its name: by_name_<name> holds
# "PRODUCT|PATH" for each file of that name, PATH relative to ROOT.
set(sources "")
foreach(product IN LISTS PRODUCTS)
    file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
        ${ROOT}/${product}/*.h ${ROOT}/${product}/*.hpp ${ROOT}/${product}/*.c ${ROOT}/${product}/*.cpp
        ${ROOT}/${product}/*.in)
    foreach(file IN LISTS files)
        get_filename_component(name ${file} NAME)
        string(MAKE_C_IDENTIFIER "${name}" key)
        list(APPEND by_name_${key} "${product}|${file}")
        list(APPEND sources "${product}|${file}")
    endforeach()
endforeach()

function(is_public file result)
    set(${result} FALSE PARENT_SCOPE)
    foreach(folder IN LISTS PUBLIC)
        string(FIND "${file}" "${folder}/" at)
        if(at EQUAL 0)
            set(${result} TRUE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

set(violations "")
foreach(source IN LISTS sources)
    string(REPLACE "|" ";" parts "${source}")
    list(GET parts 0 own)
    list(GET parts 1 file)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
        get_filename_component(name "${included}" NAME)
        string(MAKE_C_IDENTIFIER "${name}" key)
        set(mine FALSE)
        set(public FALSE)
        set(private "")
        foreach(candidate IN LISTS by_name_${key})
            string(REPLACE "|" ";" found "${candidate}")
            list(GET found 0 found_product)
            list(GET found 1 found_file)
            if(NOT (found_file STREQUAL included OR found_file MATCHES "/${included}$"))
                continue()
            endif()
            if(found_product STREQUAL own)
                set(mine TRUE)
                continue()
            endif()
            is_public(${found_file} in_public)
            if(in_public)
                set(public TRUE)
            elseif(private STREQUAL "")
                set(private ${found_file})
            endif()
        endforeach()
        if(NOT mine AND NOT public AND NOT private STREQUAL "")
            list(APPEND violations "${file} includes ${included}, a private header (${private})")
        endif()
    endforeach()
endforeach()

if(violations)
    foreach(violation IN LISTS violations)
        message("${violation}")
    endforeach()
    list(LENGTH violations count)
    message(FATAL_ERROR "${count} include(s) of private headers")
endif()
