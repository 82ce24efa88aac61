# quarn_header_check: compiles every public header of the engine on its own (a
# source that includes only that header, twice, so that a header which leans on
# what its includer brought along, or lacks its include guard, fails). Not part of
# the default build; the test command builds it. Only the front end matters here,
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
    set(sources "")
    foreach(header IN LISTS headers)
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
    # itself (CMake batches a target's sources in their order, QUARN_UNITY_BATCH_SIZE
    # at a time, leaving out the sources with flags of their own); every later one is
    # checked, once, with the flags of the first target that batches it behind another.
    set(checked "")
    foreach(target IN LISTS QUARN_UNITY_TARGETS)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(target_dir ${target} SOURCE_DIR)
        get_target_property(target_sources ${target} SOURCES)
        get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
        set(position 0)
        set(sources_of_${target} "")
        foreach(source IN LISTS target_sources)
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR ${target_dir})
            if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
                continue()
            endif()
            set(alone FALSE)
            foreach(property IN ITEMS SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_DEFINITIONS COMPILE_OPTIONS
                    COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(value ${source} DIRECTORY ${target_dir} ${property})
                if(value)
                    set(alone TRUE)
                endif()
            endforeach()
            if(alone)
                continue()
            endif()
            math(EXPR first "${position} % ${batch_size}")
            math(EXPR position "${position} + 1")
            if(first EQUAL 0 OR source IN_LIST checked)
                continue()
            endif()
            list(APPEND sources_of_${target} ${source})
            list(APPEND checked ${source})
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
