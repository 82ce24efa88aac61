#!/bin/sh
# Builds the serialized file fuzz target with clang in its own build directory and
# runs it for N seconds (default 60) over a copy of its seed corpus.
#   tools/run-fuzz.sh [seconds] [build dir]
# With QUARN_FUZZ_REGENERATE_SEEDS=1 the seed corpus in the tree is written anew by
# the engine's own serialized file writer first.
set -eu

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build/fuzz}"
source="$root/Runtime/serialization/fuzz"
seeds="$source/corpus"

CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target serialized_file_fuzzer serialized_file_fuzz_seeds stored_object_fuzzer stored_object_fuzz_seeds

if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
    rm -rf "$seeds"
    mkdir -p "$seeds"
    "$build/serialized_file_fuzz_seeds" "$seeds"
fi

# New inputs the fuzzer finds go to a working corpus, never into the tree.
work="$build/corpus"
mkdir -p "$work" "$build/artifacts"
cp "$seeds"/* "$work"/

ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/serialized_file_fuzzer" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$work"

# The stored-object manager over its own seeds (the fixture sets), for as long.
object_seeds="$source/stored-object-corpus"
if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
    rm -rf "$object_seeds"
    mkdir -p "$object_seeds"
    "$build/stored_object_fuzz_seeds" "$object_seeds"
fi
object_work="$build/stored-object-corpus"
mkdir -p "$object_work"
cp "$object_seeds"/* "$object_work"/
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/stored_object_fuzzer" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -artifact_prefix="$build/artifacts/stored-object-" -print_final_stats=1 "$object_work"
