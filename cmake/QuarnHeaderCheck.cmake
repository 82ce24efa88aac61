# quarn_header_check: compiles every public header of the engine on its own (a
# source that includes only that header, twice, so that a header which leans on
# what its includer brought along, or lacks its include guard, fails). Not part of
# the default build; the test command builds it. Only the front end matters here,
# so it is compiled without optimisation, debug info or sanitizers.
include_guard(GLOBAL)

function(quarn_add_header_check)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
        ${PROJECT_SOURCE_DIR}/Runtime/*.h
        ${PROJECT_SOURCE_DIR}/Modules/*.h
        ${PROJECT_SOURCE_DIR}/platform/*.h)
    # Test support headers belong to their test binaries, not to the engine.
    list(FILTER headers EXCLUDE REGEX "(^|/)(tests|fuzz)/")
    if(NOT headers)
        return()
    endif()
    set(sources "")
    foreach(header IN LISTS headers)
        set(source ${CMAKE_BINARY_DIR}/header-check/${header}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n#include \"${header}\"\n" @ONLY)
        list(APPEND sources ${source})
    endforeach()
    add_library(quarn_header_check OBJECT EXCLUDE_FROM_ALL ${sources})
    target_include_directories(quarn_header_check PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(quarn_header_check PRIVATE -O0 -g0 -fno-sanitize=all)
endfunction()
