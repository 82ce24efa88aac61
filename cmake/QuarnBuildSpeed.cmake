# Faster test and sanitizer builds, both off by default so that a normal build
# compiles file by file and its errors point at files.
#
# QUARN_UNITY_BUILD batches the sources of the targets listed below into translation
# units of QUARN_UNITY_BATCH_SIZE sources each (CMake's unity build). A target joins
# by its name in the list; a target not listed is always compiled file by file, so a
# new area builds either way. An area whose sources share a batch must not clash:
# names at file scope (anonymous namespaces, statics) must differ between its source
# files, and file-local macros are #undef'd at the end of the file. A source that
# cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION on itself.
#
# QUARN_PRECOMPILE_TEST_HEADERS precompiles the test framework's header once and
# uses it in every test binary.
include_guard(GLOBAL)

option(QUARN_UNITY_BUILD "Batch the sources of the listed targets into larger translation units" OFF)
set(QUARN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per translation unit of a unity build")
option(QUARN_PRECOMPILE_TEST_HEADERS "Precompile the test framework header for the test binaries" OFF)
# The test command compiles the test binaries' and the benchmark binary's own sources
# with -O0: GoogleTest's macros and fixtures take three to four times longer to compile
# optimised (with the sanitizers, the larger part of a cold build), while the code they
# exercise is the engine's libraries, which keep the build type's optimisation.
set(QUARN_TEST_CODE_OPTIMIZATION "" CACHE STRING "Optimisation flag for the test and benchmark binaries' own sources (empty: the build type's)")
# With QUARN_TEST_CODE_UBSAN off, a build sanitized with "undefined" leaves the test and
# benchmark binaries' own sources out of UndefinedBehaviorSanitizer: its checks nearly
# double the compile time of GoogleTest's macros (23 against 13 CPU-seconds for a batch
# of camera tests), while the behaviour they watch is the engine's, whose libraries keep
# every sanitizer. AddressSanitizer stays on everywhere, so memory errors in a test's
# own code are still caught.
option(QUARN_TEST_CODE_UBSAN "UndefinedBehaviorSanitizer on the test and benchmark binaries' own sources" ON)

# Targets whose sources may share a translation unit.
set(QUARN_UNITY_TARGETS
    quarn_memory quarn_memory_tests
    quarn_utilities quarn_utilities_tests
    quarn_threads quarn_threads_tests
    quarn_math quarn_math_tests
    quarn_transfer_core quarn_transfer_core_tests
    quarn_objects quarn_objects_tests
    quarn_files quarn_files_tests
    quarn_archive quarn_archive_tests
    quarn_scenes
    quarn_serialization quarn_serialization_tests
    quarn_profiler quarn_profiler_tests
    quarn_mono quarn_mono_tests
    quarn_bindings quarn_bindings_tests
    quarn_shaders quarn_shaders_tests
    quarn_textures quarn_textures_tests
    quarn_image quarn_image_tests
    quarn_meshes quarn_meshes_tests
    quarn_navigation quarn_navigation_tests
    quarn_cameras quarn_cameras_tests
    quarn_legacy_effects_tests
    quarn_renderers quarn_renderers_tests
    quarn_player quarn_player_tests quarn_player_loop_tests
    quarn_gfxdevice quarn_gfxdevice_tests
    quarn_gfxthreaded quarn_gfxthreaded_tests
    quarn_gfxdevice_opengles quarn_gfxdevice_opengles_tests
    quarn_gfxdevice_vulkan
    quarn_platform quarn_platform_tests
    quarn_physics2d quarn_physics2d_tests
    quarn_physics2d_components
    quarn_physics quarn_physics_tests
    quarn_audiokit quarn_audio quarn_audio_tests
    quarn_animation quarn_animation_tests
    quarn_bench
)

# Sources (from the source root) that always compile on their own: the build
# identity reads __DATE__ and __TIME__, so ccache compiles it anew each time, and in a
# batch it would take the whole batch with it.
set(QUARN_UNITY_SKIP_SOURCES
    Runtime/utilities/BuildIdentity.cpp
)

# Called once every target is declared.
function(quarn_apply_unity_build)
    if(NOT QUARN_UNITY_BUILD)
        return()
    endif()
    foreach(target IN LISTS QUARN_UNITY_TARGETS)
        if(NOT TARGET ${target})
            continue()
        endif()
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_MODE BATCH
            UNITY_BUILD_BATCH_SIZE ${QUARN_UNITY_BATCH_SIZE})
        # The warning guards headers against types of no linkage; in a batch every
        # source is an included file, so it would fire on each test fixture kept in an
        # anonymous namespace.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
        get_target_property(target_dir ${target} SOURCE_DIR)
        foreach(source IN LISTS QUARN_UNITY_SKIP_SOURCES)
            set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} DIRECTORY ${target_dir}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endforeach()
    endforeach()
endfunction()

# The test framework header, precompiled by the test main and reused by each test
# binary (same flags, so one precompiled header serves them all).
# The test code optimisation of QUARN_TEST_CODE_OPTIMIZATION (and QUARN_TEST_CODE_UBSAN) on a test or benchmark
# target. Given after the build type's flags, it is the one the compiler keeps; the
# precompiled test header is made with it too, so the binaries can use it.
function(quarn_apply_test_code_optimization target)
    if(QUARN_TEST_CODE_OPTIMIZATION)
        target_compile_options(${target} PRIVATE ${QUARN_TEST_CODE_OPTIMIZATION})
    endif()
    if(NOT QUARN_TEST_CODE_UBSAN AND QUARN_SANITIZE MATCHES "undefined")
        target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    endif()
    # The fuzzers' coverage (QUARN_BUILD_FUZZERS) is for the engine's code: the tests'
    # own would only count comparisons that no fuzzer runs.
    if(QUARN_BUILD_FUZZERS)
        target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
endfunction()

function(quarn_precompile_test_headers target)
    if(NOT QUARN_PRECOMPILE_TEST_HEADERS)
        return()
    endif()
    if(target STREQUAL "quarn_test_main")
        target_precompile_headers(quarn_test_main PRIVATE <gtest/gtest.h>)
        # clang's precompiled header names the files it was made from by their paths in
        # this build folder and reads them again when used: one from the cache, made in
        # another folder (a fresh clone), fails every compilation that misses once that
        # folder is gone. It carries their contents instead, and no modification times:
        # with them, one made anew (ccache's depend mode does not keep it) differed from
        # the last, and every test source missed the cache.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_compile_options(quarn_test_main PRIVATE "SHELL:-Xclang -fmodules-embed-all-files"
                "SHELL:-Xclang -fno-pch-timestamp")
        endif()
    else()
        target_precompile_headers(${target} REUSE_FROM quarn_test_main)
    endif()
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    if(QUARN_CCACHE_PCH_LAUNCHER)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${QUARN_CCACHE_PCH_LAUNCHER}")
    endif()
endfunction()
