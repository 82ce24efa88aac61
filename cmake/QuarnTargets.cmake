include(${CMAKE_CURRENT_LIST_DIR}/QuarnBuildSpeed.cmake)

# One static library per engine area; headers are included from the repository root.
# An area without sources yet adds no target. Every area library is listed in the
# core (quarn_core, defined once all areas are known); quarn_link_areas then links
# each one to the areas below it that the layer table allows.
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

# Links every area library to the libraries of the areas its row of the layer table
# (docs/layers.md) allows, and those its allowed-for-now rows name, and to no other:
# a call into an area above it then fails to link, as an include of it fails the layer
# check. A library's area is the area owning its sources (all of one area; sources
# outside the product folders, such as External/, are not counted). Run once every
# area library exists.
function(quarn_link_areas)
    set(table ${PROJECT_BINARY_DIR}/QuarnLayers.cmake)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check-layers.py
        --root ${PROJECT_SOURCE_DIR} --cmake ${table} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "docs/layers.md cannot be read as a layer table (tools/check-layers.py --cmake)")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/docs/layers.md ${PROJECT_SOURCE_DIR}/tools/check-layers.py)
    include(${table})
    set(owners "")
    foreach(area IN LISTS QUARN_LAYER_AREAS)
        foreach(folder IN LISTS QUARN_LAYER_FOLDERS_${area})
            list(APPEND owners "${folder}=${area}")
        endforeach()
    endforeach()
    get_property(targets GLOBAL PROPERTY QUARN_CORE_AREAS)
    foreach(target IN LISTS targets)
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(target_areas "")
        set(seen_dirs "")
        foreach(source IN LISTS sources)
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR ${source_dir})
            file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
            get_filename_component(dir "${path}" DIRECTORY)
            if(dir IN_LIST seen_dirs OR NOT dir MATCHES "^(Runtime|Modules|platform|artifacts)(/|$)")
                continue()
            endif()
            list(APPEND seen_dirs "${dir}")
            set(best "")
            set(best_length -1)
            foreach(owner IN LISTS owners)
                string(REGEX MATCH "^([^=]+)=(.+)$" matched "${owner}")
                set(folder "${CMAKE_MATCH_1}")
                set(owner_area "${CMAKE_MATCH_2}")
                string(LENGTH "${folder}" length)
                if((dir STREQUAL folder OR dir MATCHES "^${folder}/") AND length GREATER best_length)
                    set(best "${owner_area}")
                    set(best_length ${length})
                endif()
            endforeach()
            if(best STREQUAL "")
                message(FATAL_ERROR "${target}: ${dir} is in no area of docs/layers.md")
            endif()
            list(APPEND target_areas "${best}")
        endforeach()
        list(REMOVE_DUPLICATES target_areas)
        list(LENGTH target_areas count)
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "${target} holds sources of the areas '${target_areas}'; a library holds one area")
        endif()
        set(area_of_${target} ${target_areas})
        list(APPEND targets_of_${target_areas} ${target})
    endforeach()
    # The libraries by area, for the link check (check-layers.py --libraries).
    set(listing "")
    foreach(target IN LISTS targets)
        string(APPEND listing "${area_of_${target}} $<TARGET_FILE:${target}>\n")
    endforeach()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/QuarnAreaLibraries.txt CONTENT "${listing}")
    foreach(target IN LISTS targets)
        set(links "")
        foreach(area IN LISTS QUARN_LAYER_LINKS_${area_of_${target}})
            list(APPEND links ${targets_of_${area}})
        endforeach()
        if(links)
            target_link_libraries(${target} PRIVATE ${links})
        endif()
    endforeach()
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
    add_library(quarn_test_main STATIC ${PROJECT_SOURCE_DIR}/Runtime/memory/tests/main/TestMain.cpp
        ${PROJECT_SOURCE_DIR}/Runtime/memory/tests/main/FreshProcess.cpp)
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

# The ThreadSanitizer build of the test command (QUARN_THREAD_TESTS_ONLY) runs only the
# tests that tools/thread-sanitizer-tests.txt lists: a test binary named there keeps the
# test sources that define a suite one of its filters names, and the sources that
# define no test (fixtures, fakes, helpers); a binary the table does not name keeps
# every source. Most of the test code is then not compiled a second time.
option(QUARN_THREAD_TESTS_ONLY "Test binaries keep only the sources of the suites tools/thread-sanitizer-tests.txt names" OFF)

function(quarn_keep_thread_test_sources target sources_var)
    set(table ${PROJECT_SOURCE_DIR}/tools/thread-sanitizer-tests.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    file(STRINGS ${table} lines REGEX "^[^# ]")
    set(suites "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([^ ]+) +([^ ]+)")
            continue()
        endif()
        set(filter "${CMAKE_MATCH_2}")
        get_filename_component(binary "${CMAKE_MATCH_1}" NAME)
        if(NOT binary STREQUAL target)
            continue()
        endif()
        string(REPLACE ":" ";" patterns "${filter}")
        foreach(pattern IN LISTS patterns)
            string(REGEX REPLACE "\\..*$" "" suite "${pattern}")
            string(REPLACE "*" "[A-Za-z0-9_]*" suite "${suite}")
            list(APPEND suites "${suite}")
        endforeach()
    endforeach()
    if(NOT suites)
        return()
    endif()
    list(JOIN suites "|" alternatives)
    set(kept "")
    foreach(source IN LISTS ${sources_var})
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT path MATCHES "\\.(cpp|cc)$")
            list(APPEND kept "${source}")
            continue()
        endif()
        file(STRINGS "${path}" tests REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
        set(keep FALSE)
        if(NOT tests)
            set(keep TRUE)
        endif()
        foreach(test IN LISTS tests)
            if(NOT test MATCHES "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+)")
                continue()
            endif()
            if(CMAKE_MATCH_1 MATCHES "^(${alternatives})$")
                set(keep TRUE)
                break()
            endif()
        endforeach()
        if(keep)
            list(APPEND kept "${source}")
        endif()
    endforeach()
    set(${sources_var} ${kept} PARENT_SCOPE)
endfunction()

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
    if(QUARN_THREAD_TESTS_ONLY)
        quarn_keep_thread_test_sources(${target} ARG_SOURCES)
    endif()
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
