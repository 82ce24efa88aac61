include(${CMAKE_CURRENT_LIST_DIR}/QuarnBuildSpeed.cmake)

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

# Address-sanitized builds: test binaries and the tools the tests run keep Mesa's
# drivers loaded (Runtime/memory/tests/main/KeepDriversLoaded.cpp says why). An object
# library, so its dlclose is always linked in rather than picked from an archive.
function(quarn_add_keep_drivers_loaded)
    if(TARGET quarn_keep_drivers_loaded OR NOT QUARN_SANITIZE MATCHES "address")
        return()
    endif()
    add_library(quarn_keep_drivers_loaded OBJECT ${PROJECT_SOURCE_DIR}/Runtime/memory/tests/main/KeepDriversLoaded.cpp)
endfunction()

function(quarn_keep_drivers_loaded target)
    quarn_add_keep_drivers_loaded()
    if(TARGET quarn_keep_drivers_loaded)
        target_link_libraries(${target} PRIVATE quarn_keep_drivers_loaded ${CMAKE_DL_LIBS})
        # The libraries that unload drivers must find this dlclose first.
        target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
    endif()
endfunction()

# The main every test binary links instead of GoogleTest's: with
# QUARN_TEST_ALLOCATOR=system it sets the memory manager up with the system-heap
# allocators before the tests run. Made once, by the first area with tests.
function(quarn_add_test_main)
    if(TARGET quarn_test_main)
        return()
    endif()
    add_library(quarn_test_main STATIC ${PROJECT_SOURCE_DIR}/Runtime/memory/tests/main/TestMain.cpp)
    target_include_directories(quarn_test_main PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(quarn_test_main PUBLIC GTest::gtest quarn_core)
    quarn_apply_test_code_optimization(quarn_test_main)
    quarn_precompile_test_headers(quarn_test_main)
endfunction()

# CTest runs each test binary in QUARN_TEST_SHARDS parts (GoogleTest's own sharding:
# part i runs every test whose index is i modulo the count), not one process per test.
# A sanitizer build's start-up and exit checks cost about a second of CPU per process,
# which with thousands of tests was most of the suite's time. 0 registers every test
# on its own, for `ctest -R <test>`.
set(QUARN_TEST_SHARDS 4 CACHE STRING "Parts each test binary runs in under CTest (0: one process per test)")

# One GoogleTest binary per area, run by CTest. Test binaries link the whole
# engine core so that the engine's operator new/delete and module hooks resolve.
function(quarn_add_tests target)
    if(NOT QUARN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    quarn_add_test_main()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} quarn_test_main GTest::gtest GTest::gmock)
    quarn_keep_drivers_loaded(${target})
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    quarn_apply_test_code_optimization(${target})
    quarn_precompile_test_headers(${target})
    # Tests that read checked-in data find the source tree through QUARN_SOURCE_ROOT.
    # Label "unit": the tests of the test binaries, whose main reads QUARN_TEST_ALLOCATOR
    # (the system-heap pass of the test command runs these only).
    if(QUARN_TEST_SHARDS LESS_EQUAL 0)
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 120 LABELS unit ENVIRONMENT "QUARN_SOURCE_ROOT=${PROJECT_SOURCE_DIR}")
        return()
    endif()
    math(EXPR last "${QUARN_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
        add_test(NAME ${target}/${shard} COMMAND ${target})
        set_tests_properties(${target}/${shard} PROPERTIES TIMEOUT 900 LABELS unit
            ENVIRONMENT "QUARN_SOURCE_ROOT=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${QUARN_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
endfunction()

# Sources of an area: every .cpp directly in its folder (tests/ and bench/ excluded).
function(quarn_area_sources out dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
