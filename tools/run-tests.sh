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
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# Once more with the system-heap allocators ("-systemallocator"), so that every block
# the engine hands out is a block of the C library's heap that the sanitizers check.
QUARN_TEST_ALLOCATOR=system ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The job system, the lock-free containers and the instance-id table once more
# under ThreadSanitizer: only those test binaries are built, and only those tests run.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=thread -DQUARN_BUILD_BENCHMARKS=OFF
ninja -C "$tsan" -j "$jobs" quarn_threads_tests quarn_objects_tests quarn_serialization_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/threads/quarn_threads_tests" \
    --gtest_filter='JobSystemTest.*:JobQueueWorkerCountTest.*:JobRangesTest.*:AtomicStackTest.*:AtomicQueueTest.*:SemaphoreTest.*:Thread*Test.*' \
    --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/objects/quarn_objects_tests" \
    --gtest_filter='InstanceIDTableConcurrency.*:ObjectEvents.*:TransformChangeDispatch.CollectionOverManyHierarchies*' \
    --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/Runtime/serialization/quarn_serialization_tests" \
    --gtest_filter='ObjectLoadingTest.ALoadingThreadQueuesWhileTheMainThreadIntegrates:ChunkedRecordQueue*:PreloadQueueTest.*:LoadOperationTest.*' --gtest_brief=1

# The serialized file reader against a minute of fuzzed input (clang, libFuzzer),
# seeded with files of the engine's own writer.
tools/run-fuzz.sh 60 "$root/build/fuzz"

echo "All tests passed."
