# quarn_header_check: compiles every public header of the engine on its own (a
# source that includes only that header, twice, so that a header which leans on
# what its includer brought along, or lacks its include guard, fails), except the
# headers that their own source compiles on its own already (below): with the source
# check, every public header is compiled with nothing before it. Not part of the
# default build; the test command builds it with the source check. Only the front end matters here,
# so it is compiled front end only (-fsyntax-only through cmake/quarn-syntax-only.sh,
# as the source check below), without optimisation, debug info or sanitizers.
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
    quarn_sources_compiled_alone(compiled)
    set(sources "")
    set(covered 0)
    foreach(header IN LISTS headers)
        # A header whose own source (Foo.cpp beside Foo.h, compiled by this build
        # without a precompiled header) starts with it is already compiled on its own
        # at the top of that source: the build itself, or the source check below, fails
        # when it leans on an includer. Its include guard is then checked as text.
        string(REGEX REPLACE "\\.h$" ".cpp" own_source "${PROJECT_SOURCE_DIR}/${header}")
        if(own_source IN_LIST compiled)
            file(STRINGS ${own_source} first_directive REGEX "^[ \t]*#" LIMIT_COUNT 1)
            file(STRINGS ${PROJECT_SOURCE_DIR}/${header} guard REGEX "^[ \t]*#" LIMIT_COUNT 1)
            if(first_directive MATCHES "^[ \t]*#[ \t]*include[ \t]*\"${header}\"" AND guard MATCHES "^[ \t]*#[ \t]*pragma[ \t]+once")
                math(EXPR covered "${covered} + 1")
                continue()
            endif()
        endif()
        set(source ${CMAKE_BINARY_DIR}/header-check/${header}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n#include \"${header}\"\n" @ONLY)
        list(APPEND sources ${source})
    endforeach()
    add_library(quarn_header_check OBJECT EXCLUDE_FROM_ALL ${sources})
    target_include_directories(quarn_header_check PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(quarn_header_check PRIVATE -O0 -g0 -fno-sanitize=all -fsyntax-only)
    set(launcher ${PROJECT_SOURCE_DIR}/cmake/quarn-syntax-only.sh)
    get_target_property(target_launcher quarn_header_check CXX_COMPILER_LAUNCHER)
    if(target_launcher)
        list(APPEND launcher ${target_launcher})
    endif()
    set_target_properties(quarn_header_check PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
endfunction()

# quarn_sources_compiled_alone(<variable>): the absolute paths of the C++ sources of
# every target of the build that compile without a precompiled header (so those of
# the test binaries and the benchmarks, which use the test framework's, are left out).
# Each of them is compiled with nothing before its first line: by itself, at the top
# of its batch, or by the source check.
function(quarn_sources_compiled_alone variable)
    set(result "")
    set(directories ${PROJECT_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
                continue()
            endif()
            get_target_property(precompiled ${target} PRECOMPILE_HEADERS)
            get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
            get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
            if(precompiled OR reused OR excluded)
                continue()
            endif()
            get_target_property(target_dir ${target} SOURCE_DIR)
            get_target_property(target_sources ${target} SOURCES)
            foreach(source IN LISTS target_sources)
                if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
                    get_filename_component(source "${source}" ABSOLUTE BASE_DIR ${target_dir})
                    list(APPEND result ${source})
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(${variable} ${result} PARENT_SCOPE)
endfunction()

# quarn_source_check: compiles on its own each source that the unity build batches
# behind another (the targets of QUARN_UNITY_TARGETS, cmake/QuarnBuildSpeed.cmake), so
# that a source which uses a name only an earlier source of its batch brought along
# fails here, as it fails the file-by-file default build. Without QUARN_UNITY_BUILD the
# target checks nothing. Each source gets its target's flags and only the compiler's
# front end (-fsyntax-only; cmake/quarn-syntax-only.sh leaves an empty object, so that
# ninja redoes a source only when it or one of its headers changes, and a fresh build
# folder takes its answers from ccache). The test binaries' sources use the
# precompiled test framework header as the test binaries do, which halves their
# share: a test source or test header that uses GoogleTest before including it would
# pass here and fail the default build. Not part of the default build; the test
# command builds it with the header check.
function(quarn_add_source_check)
    add_custom_target(quarn_source_check)
    if(NOT QUARN_UNITY_BUILD)
        return()
    endif()
    # The first source of a batch is compiled as on its own by the batched build
    # itself; every later one (QUARN_UNITY_LATER_SOURCES, quarn_apply_unity_build) is
    # checked, once, with the flags of the first target that batches it behind another.
    set(checked "")
    foreach(target IN LISTS QUARN_UNITY_TARGETS)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(later ${target} QUARN_UNITY_LATER_SOURCES)
        set(sources_of_${target} "")
        if(NOT later)
            continue()
        endif()
        foreach(source IN LISTS later)
            if(NOT source IN_LIST checked)
                list(APPEND sources_of_${target} ${source})
                list(APPEND checked ${source})
            endif()
        endforeach()
    endforeach()
    set(check_targets "")
    foreach(target IN LISTS QUARN_UNITY_TARGETS)
        set(sources ${sources_of_${target}})
        if(NOT sources)
            continue()
        endif()
        set(check ${target}_source_check)
        add_library(${check} OBJECT EXCLUDE_FROM_ALL ${sources})
        # The build properties of the target (its own and those its libraries pass on).
        target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
        target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
        target_compile_options(${check} PRIVATE
            $<FILTER:$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>,EXCLUDE,^-Wno-subobject-linkage$> -fsyntax-only)
        set(launcher ${PROJECT_SOURCE_DIR}/cmake/quarn-syntax-only.sh)
        get_target_property(target_launcher ${target} CXX_COMPILER_LAUNCHER)
        if(target_launcher)
            list(APPEND launcher ${target_launcher})
        endif()
        set_target_properties(${check} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
        get_target_property(precompiled ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(precompiled)
            target_precompile_headers(${check} REUSE_FROM ${precompiled})
        endif()
        list(APPEND check_targets ${check})
    endforeach()
    if(check_targets)
        add_dependencies(quarn_source_check ${check_targets})
    endif()
endfunction()
