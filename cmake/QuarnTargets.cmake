# One static library per engine area; headers are included from the repository root.
# An area without sources yet adds no target. Every area joins the core link group
# (quarn_core, defined once all areas are known).
function(quarn_add_area target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY QUARN_CORE_AREAS ${target})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_LINKS)
        target_link_libraries(${target} PUBLIC ${ARG_LINKS})
    endif()
endfunction()

# One GoogleTest binary per area, discovered by CTest. Test binaries link the whole
# engine core so that the engine's operator new/delete and module hooks resolve.
function(quarn_add_tests target)
    if(NOT QUARN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# Sources of an area: every .cpp directly in its folder (tests/ and bench/ excluded).
function(quarn_area_sources out dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
