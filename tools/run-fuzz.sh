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

# QUARN_UNITY_BUILD=ON (the test command sets it) batches the engine's sources as in
# the test builds. The build's ccache statistics are printed after it.
build_start=$(date +%s)
CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARN_UNITY_BUILD="${QUARN_UNITY_BUILD:-OFF}" >/dev/null
rm -f "$build/ccache-stats.log"
cmake --build "$build" --target serialized_file_fuzzer serialized_file_fuzz_seeds
if command -v ccache >/dev/null && [ -f "$build/ccache-stats.log" ]; then
    echo "ccache, fuzz build ($build/ccache-stats.log):"
    CCACHE_STATSLOG="$build/ccache-stats.log" ccache --show-log-stats
fi
echo "fuzz build: $(($(date +%s) - build_start)) s"

if [ "${QUARN_FUZZ_REGENERATE_SEEDS:-0}" = "1" ]; then
    rm -rf "$seeds"
    mkdir -p "$seeds"
    "$build/serialized_file_fuzz_seeds" "$seeds"
fi

# New inputs the fuzzer finds go to a working corpus, never into the tree.
work="$build/corpus"
mkdir -p "$work" "$build/artifacts"
cp "$seeds"/* "$work"/

ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/serialized_file_fuzzer" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$work"
