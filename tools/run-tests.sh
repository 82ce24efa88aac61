#!/usr/bin/env bash
# Installs what is needed, builds the engine with AddressSanitizer and
# UndefinedBehaviorSanitizer (tests and benchmarks), and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-dependencies.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=address,undefined
ninja -C "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The managed runtime: no gdb dump on its aborts, and its own leaks are not ours.
export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# Once more with the system-heap allocators ("-systemallocator"), so that every block
# the engine hands out is a block of the C library's heap that the sanitizers check.
QUARN_TEST_ALLOCATOR=system ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The job system, the lock-free containers, the reader-writer lock, the instance-id
# table and the other tests of several threads once more under ThreadSanitizer: only
# those test binaries are built, and only those tests run.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=thread -DQUARN_BUILD_BENCHMARKS=OFF
ninja -C "$tsan" -j "$jobs" quarn_threads_tests quarn_objects_tests quarn_memory_tests quarn_files_tests \
    quarn_serialization_tests quarn_math_tests quarn_gfxdevice_tests quarn_shaders_tests quarn_profiler_tests \
    quarn_archive_tests
ninja -C "$tsan" -j "$jobs" quarn_mono_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/threads/quarn_threads_tests" \
    --gtest_filter='JobSystemTest.*:JobQueueWorkerCountTest.*:JobRangesTest.*:AtomicStackTest.*:AtomicQueueTest.*:SemaphoreTest.*:Thread*Test.*:ReadWriteLockTest.*' \
    --gtest_brief=1
# Workers deferring releases while the main thread cleans up; the asynchronous read
# manager; the file cache's read-ahead.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/memory/quarn_memory_tests" \
    --gtest_filter='DualThreadAllocatorTest.*' --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/files/quarn_files_tests" \
    --gtest_filter='AsyncReadManagerTest.*' --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/serialization/quarn_serialization_tests" \
    --gtest_filter='FileCacheReaderTest.ReadsAFileThroughBlocksWithAndWithoutReadAhead' --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/objects/quarn_objects_tests" \
    --gtest_filter='InstanceIDTableConcurrency.*:ObjectEvents.*:TransformChangeDispatch.CollectionOverManyHierarchies*:DeferredDeleteTest.*' \
    --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/math/quarn_math_tests" \
    --gtest_filter='CurveEvaluation.ThreadsWithTheirOwnRecordsShareOneCurve' --gtest_brief=1
# The graphics device's shared texture map, declaration cache and registry, and the
# shader property names, which every thread interns.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/GfxDevice/quarn_gfxdevice_tests" \
    --gtest_filter='DeviceTextureMapTest.*:VertexDeclarationCacheTest.*:GfxDeviceTest.Registry*:GfxDeviceTest.Factory*:GfxDeviceRegistryTest.*' \
    --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/shaders/quarn_shaders_tests" --gtest_filter='FastPropertyNameTest.*' --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/serialization/quarn_serialization_tests" \
    --gtest_filter='ObjectLoadingTest.ALoadingThreadQueuesWhileTheMainThreadIntegrates:ChunkedRecordQueue*:PreloadQueueTest.*:LoadOperationTest.*' --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/profiler/quarn_profiler_tests" \
    --gtest_filter='ProfilerRecordingTest.*:ProfilerSessionTest.*' --gtest_brief=1
# The archive redirect table and the archive converter's worker.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/files/archive/quarn_archive_tests" \
    --gtest_filter='ArchiveRedirectTest.*:ArchiveConverterTest.*:ArchiveFileSystemTest.*:DataArchiveTest.*' --gtest_brief=1
# Worker threads attaching to the scripting runtime.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/Mono/quarn_mono_tests" \
    --gtest_filter='ThreadAttachment*:ScriptingWrappersTest.ThreadsRacing*' --gtest_brief=1

# The serialized file reader against a minute of fuzzed input (clang, libFuzzer),
# seeded with files of the engine's own writer.
tools/run-fuzz.sh 60 "$root/build/fuzz"

echo "All tests passed."
