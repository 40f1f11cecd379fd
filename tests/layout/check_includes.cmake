# Dependencies point down: no source file of a product includes a header
# that only a product above it has. PRODUCTS lists the product folders of
# ROOT, lower first. An include names a header of the folder whose file
# ends with its path: the product's own if it has one, else the lowest that
# does; one found only above is reported.
#
#   cmake -DROOT=DIR "-DPRODUCTS=include;lib;..." -P check_includes.cmake
if(NOT ROOT OR NOT PRODUCTS)
    message(FATAL_ERROR "usage: cmake -DROOT=DIR -DPRODUCTS=folder;... -P check_includes.cmake")
endif()

# Every file of each product, indexed by its name: by_name_<name> holds
# "RANK|PATH" for each file of that name, PATH relative to ROOT.
set(rank 0)
set(sources "")
foreach(product IN LISTS PRODUCTS)
    if(NOT IS_DIRECTORY ${ROOT}/${product})
        message(FATAL_ERROR "no product folder ${product}/ in ${ROOT}")
    endif()
    file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
        ${ROOT}/${product}/*.h ${ROOT}/${product}/*.hpp ${ROOT}/${product}/*.c ${ROOT}/${product}/*.cpp
        ${ROOT}/${product}/*.in)
    foreach(file IN LISTS files)
        get_filename_component(name ${file} NAME)
        string(MAKE_C_IDENTIFIER "${name}" key)
        list(APPEND by_name_${key} "${rank}|${file}")
        list(APPEND sources "${rank}|${file}")
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(violations "")
foreach(source IN LISTS sources)
    string(REPLACE "|" ";" parts "${source}")
    list(GET parts 0 own)
    list(GET parts 1 file)
    list(GET PRODUCTS ${own} own_product)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
        get_filename_component(name "${included}" NAME)
        string(MAKE_C_IDENTIFIER "${name}" key)
        set(lowest "")
        foreach(candidate IN LISTS by_name_${key})
            string(REPLACE "|" ";" found "${candidate}")
            list(GET found 0 found_rank)
            list(GET found 1 found_file)
            if(NOT (found_file STREQUAL included OR found_file MATCHES "/${included}$"))
                continue()
            endif()
            if(found_rank EQUAL own)
                set(lowest ${own})
                break()
            endif()
            if(lowest STREQUAL "" OR found_rank LESS lowest)
                set(lowest ${found_rank})
            endif()
        endforeach()
        if(NOT lowest STREQUAL "" AND lowest GREATER own)
            list(GET PRODUCTS ${lowest} above)
            list(APPEND violations "${file} includes ${included} of ${above}/, a product above ${own_product}/")
        endif()
    endforeach()
endforeach()

# One line each, unwrapped, then the count.
if(violations)
    foreach(violation IN LISTS violations)
        message("${violation}")
    endforeach()
    list(LENGTH violations count)
    message(FATAL_ERROR "${count} include(s) point up")
endif()
