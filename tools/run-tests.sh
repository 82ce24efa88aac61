#!/usr/bin/env bash
# Installs what is needed, builds the engine with AddressSanitizer and
# UndefinedBehaviorSanitizer (tests and benchmarks), and runs every test.
# Each phase prints its wall time and, for builds, its ccache hits; a table of the
# phases closes the run.
#   QUARN_UNITY_BUILD=OFF            build the test builds file by file
#   QUARN_PRECOMPILE_TEST_HEADERS=OFF  no precompiled test framework header
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
build=build/test
tsan=build/tsan
# The test builds batch the sources of the areas that allow it and precompile the
# test framework header (cmake/QuarnBuildSpeed.cmake); the suite passes either way.
export QUARN_UNITY_BUILD=${QUARN_UNITY_BUILD:-ON}
export QUARN_PRECOMPILE_TEST_HEADERS=${QUARN_PRECOMPILE_TEST_HEADERS:-ON}
speed_options=(-DQUARN_UNITY_BUILD="$QUARN_UNITY_BUILD" -DQUARN_PRECOMPILE_TEST_HEADERS="$QUARN_PRECOMPILE_TEST_HEADERS")
# Line tables (-g1) are all that the sanitizers' reports and the crash handler read; full
# debug information makes the test builds about a fifth slower to compile. The engine's
# libraries at -O1, the sanitizers' own recommendation: a cold sanitizer build takes 18 %
# less CPU time than at -O2 (1,605 against 1,958 CPU-seconds), and the suite's time is
# the same.
speed_options+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
# The test binaries' own sources unoptimised (cmake/QuarnBuildSpeed.cmake says why).
speed_options+=(-DQUARN_TEST_CODE_OPTIMIZATION=-O0)

# --- phase bookkeeping --------------------------------------------------------------
phase_names=()
phase_seconds=()
phase_cache=()
run_start=$(date +%s.%N)

# phase "name" command...: runs the command, prints and records its wall time.
phase() {
    local name=$1
    shift
    echo "=== $name"
    local start
    start=$(date +%s.%N)
    phase_cache_note="-"
    "$@"
    local seconds
    seconds=$(echo "$(date +%s.%N) $start" | awk '{printf "%.1f", $1 - $2}')
    phase_names+=("$name")
    phase_seconds+=("$seconds")
    phase_cache+=("$phase_cache_note")
    echo "=== $name: ${seconds} s"
}

# Each build folder logs its own compilations (cmake/QuarnCompilerCache.cmake);
# the log is emptied before a build so that it holds that build's alone.
ccache_reset() {
    rm -f "$1/ccache-stats.log"
}

# Prints the build's ccache statistics (ccache -s for this build only) and keeps
# "hits/compilations" for the phase table.
ccache_report() {
    local log=$1/ccache-stats.log
    if ! command -v ccache >/dev/null || [ ! -f "$log" ]; then
        echo "ccache: not used"
        return
    fi
    echo "ccache, this build ($log):"
    CCACHE_STATSLOG="$log" ccache --show-log-stats
    ccache_note "$1"
}

ccache_note() {
    local log=$1/ccache-stats.log
    if [ -f "$log" ]; then
        phase_cache_note=$(awk '/^#/ {n++} /^(direct|preprocessed)_cache_hit$/ {h++}
            END {printf "%d/%d hits (%.0f%%)", h, n, n ? 100 * h / n : 0}' "$log")
    fi
}

# --- phases ---------------------------------------------------------------------------
install_check() {
    tools/install-dependencies.sh
}

configure() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=address,undefined "${speed_options[@]}"
}

asan_build() {
    ccache_reset "$build"
    ninja -C "$build" -j "$jobs"
    ccache_report "$build"
}

# Every public header compiled on its own (cmake/QuarnHeaderCheck.cmake).
header_check() {
    ccache_reset "$build"
    ninja -C "$build" -j "$jobs" quarn_header_check
    ccache_report "$build"
}

# ctest's own log of the run gives each test's time; the ten slowest are listed.
# suite_pass name [ctest options...]
suite_pass() {
    local log=$build/ctest-$1.log
    shift
    # A test that fails is run up to twice more, and fails the pass only if it fails all
    # three times: LeakSanitizer's exit check can crash in its own tracer thread ("Tracer
    # caught signal 11") after every test of the process passed, once in four runs of a
    # graphics shard on a loaded machine and, on two busy cores, twice in a row. The
    # failures' output stays in the log.
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3 "$@" | tee "$log"
    echo "Slowest tests:"
    # awk reads its whole input: with pipefail, head would end sort with SIGPIPE.
    grep -E ' Test +#[0-9]+: .* sec$' "$log" | sed -E 's/^.* Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 s  \1/' |
        sort -rn | awk 'NR <= 10 {print "  " $0}'
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The managed runtime: no gdb dump on its aborts, and its own leaks (and those of the
# GL driver and SDL) are not ours.
export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}
# Mesa's software rasterizer draws on the calling thread instead of a pool of its own:
# with its pool (one thread per core) LeakSanitizer's exit check crashed in its tracer
# thread ("Tracer caught signal 11") on every run of a graphics test shard on two and on
# four cores, after all of the shard's tests had passed.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

suite_engine_allocators() {
    suite_pass engine
}

# Once more with the system-heap allocators ("-systemallocator"), so that every block
# the engine hands out is a block of the C library's heap that the sanitizers check.
# Only the test binaries' tests (label "unit"): the tests that run tools and the player
# from outside do not read QUARN_TEST_ALLOCATOR and would only repeat themselves.
suite_system_heap() {
    QUARN_TEST_ALLOCATOR=system suite_pass system -L unit
}

# The player started from outside: its graphics device start-up (threading options,
# SIGTERM, exit codes), then beside the sample game and its variations.
player_checks() {
    tools/test-gfx-device-player.sh "$build/QuarnPlayer"
    tools/test-player.sh "$build"
}

# The job system, the lock-free containers, the reader-writer lock, the instance-id
# table and the other tests of several threads once more under ThreadSanitizer: only
# those test binaries are built, and only those tests run.
tsan_build() {
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=thread -DQUARN_BUILD_BENCHMARKS=OFF "${speed_options[@]}"
    ccache_reset "$tsan"
    ninja -C "$tsan" -j "$jobs" quarn_threads_tests quarn_objects_tests quarn_memory_tests \
        quarn_files_tests quarn_serialization_tests quarn_math_tests quarn_gfxdevice_tests \
        quarn_shaders_tests quarn_profiler_tests quarn_archive_tests quarn_mono_tests \
        quarn_gfxthreaded_tests quarn_platform_tests quarn_meshes_tests quarn_player_tests quarn_audio_tests quarn_bindings_tests
    # Streamed texture uploads; the renderers' update jobs.
    ninja -C "$tsan" -j "$jobs" quarn_textures_tests quarn_renderers_tests
    # The nav-mesh builder thread.
    ninja -C "$tsan" -j "$jobs" quarn_navigation_tests
    # Render-node preparation and scene culling jobs.
    ninja -C "$tsan" -j "$jobs" quarn_cameras_tests
    # Instance data filled in jobs.
    ninja -C "$tsan" -j "$jobs" quarn_gfxinstancing_tests
    # The animation runtime's first-use tables and shared clips on jobs.
    ninja -C "$tsan" -j "$jobs" quarn_animation_tests
    ccache_report "$tsan"
}

tsan_run() {
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/threads/quarn_threads_tests" \
        --gtest_filter='JobSystemTest.*:JobQueueWorkerCountTest.*:JobRangesTest.*:AtomicStackTest.*:AtomicQueueTest.*:SemaphoreTest.*:Thread*Test.*:ReadWriteLockTest.*:CommandRingBufferTest.*:ChainedCommandRingBufferTest.*:EventRingBuffer*Test.*' \
        --gtest_brief=1
    # Workers deferring releases while the main thread cleans up; the asynchronous read
    # manager; the file cache's read-ahead.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/memory/quarn_memory_tests" \
        --gtest_filter='DualThreadAllocatorTest.*:TLSAllocatorTest.*' --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/files/quarn_files_tests" \
        --gtest_filter='AsyncReadManagerTest.*' --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/serialization/quarn_serialization_tests" \
        --gtest_filter='FileCacheReaderTest.ReadsAFileThroughBlocksWithAndWithoutReadAhead' --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/objects/quarn_objects_tests" \
        --gtest_filter='InstanceIDTableConcurrency.*:ObjectEvents.*:TransformChangeDispatch.CollectionOverManyHierarchies*:DeferredDeleteTest.*:SceneActivationTest.*' \
        --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/math/quarn_math_tests" \
        --gtest_filter='CurveEvaluation.ThreadsWithTheirOwnRecordsShareOneCurve' --gtest_brief=1
    # The graphics device's shared texture map, declaration cache and registry, the GPU
    # fence pool and the render-texture surface map, and the shader property names,
    # which every thread interns.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/GfxDevice/quarn_gfxdevice_tests" \
        --gtest_filter='DeviceTextureMapTest.*:VertexDeclarationCacheTest.*:GfxDeviceTest.Registry*:GfxDeviceTest.Factory*:GfxDeviceRegistryTest.*:GPUFencePoolTest.*:RenderTextureSurfaceMapConcurrency.*:DynamicGeometryTest.*' \
        --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/shaders/quarn_shaders_tests" \
        --gtest_filter='FastPropertyNameTest.*:ShaderTagTest.Threads*:ShaderProgramTest.TwoThreads*' --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/serialization/quarn_serialization_tests" \
        --gtest_filter='ObjectLoadingTest.ALoadingThreadQueuesWhileTheMainThreadIntegrates:ChunkedRecordQueue*:PreloadQueueTest.*:LoadOperationTest.*:SceneLoadTest.*:BundleSceneLoadTest.*' --gtest_brief=1
    # The asset-bundle caches' index thread beside threads that add, evict and clear;
    # caches destroyed while their index is read.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/serialization/quarn_serialization_tests" \
        --gtest_filter='CacheTest.TheIndexIsReadWhileOtherThreadsAddEvictAndClear:CachingManagerTest.*' --gtest_brief=1
    # Moved renderers' boxes and matrices and moved LOD groups' records refreshed in jobs.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/renderers/quarn_renderers_tests" \
        --gtest_filter='RendererRegistrationTest.*:LODGroupTest.MovedAndScaledGroupsUpdateTheirRecords' --gtest_brief=1
    # Render nodes built in jobs and compacted; scene culling and occlusion queries in jobs.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/renderers/quarn_renderers_tests" \
        --gtest_filter='RenderNodeQueueTest.*' --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/cameras/quarn_cameras_tests" \
        --gtest_filter='SceneCullingTest.*:BuddyAllocatorTest.*:SharedRenderDataTest.*:CameraRenderTest.PassListsRunInTheDevicesRenderJobs:CameraRenderTest.OneRender*:PerObjectLightListsTest.*:LightCullingJobsTest.*' --gtest_brief=1
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/profiler/quarn_profiler_tests" \
        --gtest_filter='ProfilerRecordingTest.*:ProfilerSessionTest.*' --gtest_brief=1
    # The device client, its worker thread, display lists and the pool of graphics-job
    # clients, 50 times over.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/GfxDevice/threaded/quarn_gfxthreaded_tests" \
        --gtest_filter='CommandStreamTest.*:DeviceClientTest.*:ClientPool*:DeviceClientDynamicBufferTest.*:DisplayListTest.*:ClientMirrorTest.*:ClientResourceTest.*:ClientRenderTargetTest.*' \
        --gtest_repeat=50 --gtest_brief=1
    # Instance data fill jobs on the workers while the rendering thread rebuilds its layout;
    # instanced draws through the device client and its worker.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/GfxDevice/instancing/quarn_gfxinstancing_tests" \
        --gtest_filter='InstanceDataFillTest.AFillJobKeepsItsCopiesWhileTheLayoutIsRebuilt:InstancedDrawTest.*:InstancedDrawModesTest.*' --gtest_brief=1
    # The screen's downscaled target, presented from another thread while it changes;
    # programs started without waiting, collected by a thread of their own.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/platform/linux/quarn_platform_tests" \
        --gtest_filter='ScreenManagerTest.ThePresentingThread*:ProcessLauncherTest.*' --gtest_brief=1
    # The debugger wait's message-box thread; the log's re-entry key made anew while
    # another thread holds a depth.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/player/quarn_player_tests" \
        --gtest_filter='DebuggerWaitTest.*:LogReentryKeyTest.*' --gtest_brief=1
    # The archive redirect table and the archive converter's worker.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/files/archive/quarn_archive_tests" \
        --gtest_filter='ArchiveRedirectTest.*:ArchiveConverterTest.*:ArchiveFileSystemTest.*:DataArchiveTest.*' --gtest_brief=1
    # Worker threads attaching to the scripting runtime; class user data read without a
    # lock; the profiler hooks' method samples looked up by several threads.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/Mono/quarn_mono_tests" \
        --gtest_filter='ThreadAttachment*:ScriptingWrappersTest.ThreadsRacing*:MonoBehaviourTest.ABehaviourLoadedOnTheLoadingThread*:RuntimeShimTest.ClassUserData*:ProfilerSampleNameTest.Threads*' --gtest_brief=1
    # Vertex declarations looked up while another thread grows a format's table; a mesh
    # record released on another thread.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/meshes/quarn_meshes_tests" \
        --gtest_filter='VertexFormatTest.LookupsWhileAnotherThreadGrowsTheTable:Mesh.AcquiredRecordSurvivesEditsAndIsFreedOnAnotherThread' --gtest_brief=1
    # Dynamic batching: the geometry jobs write the batch's vertices and indices on the workers.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/meshes/quarn_meshes_tests" \
        --gtest_filter='MeshBatchDrawingTest.BatchJobsOnTheWorkers*' --gtest_brief=1
    # The audio kit's loader thread finishing non-blocking opens while the main thread
    # polls and mixes; voices bound once a load ends; a clip's sound opened on the
    # loading thread and taken over on the main thread; a video feed's writer and reader.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Modules/Audio/quarn_audio_tests" \
        --gtest_filter='AudioKit.NonBlocking*:SoundLayer.NonBlocking*:SoundLayer.AFailedNonBlocking*:SoundLayer.UnboundVoices*:LabelledRefCounted*:AudioClipLoading.PreloadOnTheLoadingThread*:VideoAudioFeedRing.OneWriter*' --gtest_brief=1
    # Two threads' first script-field transfers of one class install one command cache.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/artifacts/generated/quarn_bindings_tests" \
        --gtest_filter='ScriptFields.TwoThreads*' --gtest_brief=1
    # Streamed uploads: file reads on the read thread, decrunch and conversion jobs on
    # the workers, completion seen from the stepping thread.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/textures/quarn_textures_tests" \
        --gtest_filter='AsyncUploadManagerTest.*' --gtest_brief=1
    # Nav-mesh builds planned on the builder thread while the main thread supersedes,
    # cancels and applies them.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Modules/navigation/quarn_navigation_tests" \
        --gtest_filter='NavMeshBuildManager.*' --gtest_brief=1
    # The built-in value names built on first use from eight jobs; one clip image
    # evaluated by eight jobs with their own memories; eight state machines stepped
    # on eight jobs; 64 humanoids updated as 64 jobs.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Modules/animation/quarn_animation_tests" \
        --gtest_filter='BuiltinValueNames.*:ClipTest.ImageCopiesEvaluateAlikeOnEightJobs:StateMachineEvaluation.EightJobsStepLikeASerialRun:AvatarEvaluationTest.SixtyFourJobsEvaluateLikeOneThread' --gtest_brief=1
}

# The engine's readers of outside bytes (serialized files, archives, images, shaders,
# materials, meshes, textures, script fields and more; tools/run-fuzz.sh lists them)
# against 90 seconds of fuzzed input between them, four or five seconds each (clang, libFuzzer), seeded
# with files of the engine's own writers.
fuzz() {
    tools/run-fuzz.sh 90 "$root/build/fuzz"
    ccache_note "$root/build/fuzz"
}

phase "install check" install_check
phase "configure" configure
phase "ASan build" asan_build
phase "header check" header_check
phase "suite pass 1 (engine allocators)" suite_engine_allocators
phase "suite pass 2 (system heap)" suite_system_heap
phase "player from outside" player_checks
phase "TSan build" tsan_build
phase "TSan run" tsan_run
phase "fuzz build and run" fuzz

echo
echo "Phases ($jobs jobs, unity build $QUARN_UNITY_BUILD, precompiled test header $QUARN_PRECOMPILE_TEST_HEADERS):"
for i in "${!phase_names[@]}"; do
    printf '  %-34s %8s s   %s\n' "${phase_names[$i]}" "${phase_seconds[$i]}" "${phase_cache[$i]}"
done
printf '  %-34s %8s s\n' "total" "$(echo "$(date +%s.%N) $run_start" | awk '{printf "%.1f", $1 - $2}')"
echo "All tests passed."
