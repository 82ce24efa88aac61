#!/usr/bin/env bash
# The unity build's batch writer (quarn_apply_unity_build, cmake/QuarnBuildSpeed.cmake)
# on a small project of its own, against CMake's own unity build of the same sources:
# the same batches with the same sources in the same order (the sources with flags of
# their own, those that skip batching and headers left out), each named from the source
# root; every source but a batch's first listed for the source check; and the batched
# sources compiled only through their batch, the objects in CMake's order.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/area" "$tree/src/theirs"

# Sources in an order that is not alphabetical, one in a subfolder, a header among them.
sources=(m.cpp b.cpp area/k.cpp own_options.cpp z.cpp own_defines.cpp skipped.cpp
    a.cpp header.h c.cc skipped_here.cpp d.cxx e.cpp own_includes.cpp f.cpp)
for source in "${sources[@]}"; do
    echo "int ${source//[.\/]/_}() { return 0; }" >"$tree/src/$source"
done
list=$(printf '    ${CMAKE_CURRENT_LIST_DIR}/%s\n' "${sources[@]}")
theirs_list=$(printf '    ${PROJECT_SOURCE_DIR}/%s\n' "${sources[@]}")

# The flags of their own are set in each folder (source properties are a folder's own).
own_properties='
set_source_files_properties(${PROJECT_SOURCE_DIR}/own_options.cpp PROPERTIES COMPILE_OPTIONS -Wall)
set_source_files_properties(${PROJECT_SOURCE_DIR}/own_defines.cpp PROPERTIES COMPILE_DEFINITIONS OWN=1)
set_source_files_properties(${PROJECT_SOURCE_DIR}/own_includes.cpp PROPERTIES INCLUDE_DIRECTORIES /usr/include)
set_source_files_properties(${PROJECT_SOURCE_DIR}/skipped_here.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)'

cat >"$tree/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(batches LANGUAGES CXX)
include($root/cmake/QuarnBuildSpeed.cmake)
set(QUARN_UNITY_BUILD ON)
set(QUARN_UNITY_BATCH_SIZE 3)
set(QUARN_UNITY_TARGETS ours)
set(QUARN_UNITY_SKIP_SOURCES skipped.cpp)
add_library(ours STATIC
$list)
$own_properties
# CMake's own unity build of the same sources, in a folder of its own.
add_subdirectory(theirs)
quarn_apply_unity_build()
get_target_property(later ours QUARN_UNITY_LATER_SOURCES)
string(REPLACE ";" "\n" later "\${later}")
file(WRITE \${PROJECT_BINARY_DIR}/later.txt "\${later}\n")
CMAKE
cat >"$tree/src/theirs/CMakeLists.txt" <<CMAKE
add_library(theirs STATIC
$theirs_list)
$own_properties
set_source_files_properties(\${PROJECT_SOURCE_DIR}/skipped.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set_target_properties(theirs PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 3)
CMAKE

cmake -S "$tree/src" -B "$tree/build" -G Ninja >"$tree/configure.log" 2>&1 || {
    cat "$tree/configure.log"
    exit 1
}

fails=0
fail() {
    echo "FAIL: $1"
    fails=$((fails + 1))
}

# batches <file>...: "batch source" lines, the sources relative to the source root.
batches() {
    local file index=0
    for file in "$@"; do
        sed -n -E 's/^#include "(.*)"$/\1/p' "$file" | sed -E "s|^$tree/src/||; s|^|$index |"
        index=$((index + 1))
    done
}
theirs=$(batches $(ls "$tree"/build/theirs/CMakeFiles/theirs.dir/Unity/unity_*_cxx.cxx | sort -V))
ours_files=$(ls "$tree"/build/Unity/ours/unity_*_cxx.cxx 2>/dev/null | sort -V || true)
[ -n "$ours_files" ] || fail "no batch files of our own"
ours=$(batches $ours_files)
if [ "$ours" != "$theirs" ]; then
    fail "the batches differ from CMake's:"
    diff <(echo "$theirs") <(echo "$ours") || true
fi
# The sources of the batches, from the source root (the whole point: no folder of its own).
if grep -l "$tree" $ours_files; then
    fail "a batch names a source by its absolute path"
fi
[ "$(echo "$ours" | wc -l)" -eq 9 ] || fail "wanted 9 batched sources, got: $ours"

# The sources behind another in their batch, for the source check.
want_later=$(echo "$ours" | awk 'NR > 1 && $1 == last {print $2} {last = $1}')
got_later=$(sed -E "s|^$tree/src/||" "$tree/build/later.txt" | sed '/^$/d')
[ "$got_later" = "$want_later" ] || fail "sources behind another: wanted '$want_later', got '$got_later'"

# Compiled: each batch and each source that is not batched, no batched source alone.
compiled=$(ninja -C "$tree/build" -t commands ours | grep -oE ' -c [^ ]+$' | sed -E "s| -c ||; s|^$tree/src/||; s|^$tree/build/||" | sort)
want_compiled=$( (printf '%s\n' own_options.cpp own_defines.cpp skipped.cpp skipped_here.cpp own_includes.cpp
    for file in $ours_files; do echo "${file#"$tree/build/"}"; done) | sort)
[ "$compiled" = "$want_compiled" ] || fail "compiled: wanted '$want_compiled', got '$compiled'"

# The objects in CMake's order (batches first, the last one first): the order of the
# static constructors, so the order in which tests register and run.
objects() {
    grep -E "^build $1: " "$tree/build/build.ninja" | sed 's/ |.*//' | tr ' ' '\n' | sed -n -E 's|^.*/([^/]+\.o)$|\1|p'
}
ours_objects=$(objects libours.a)
theirs_objects=$(objects theirs/libtheirs.a)
if [ -z "$ours_objects" ] || [ "$ours_objects" != "$theirs_objects" ]; then
    fail "the objects' order differs from CMake's:"
    diff <(echo "$theirs_objects") <(echo "$ours_objects") || true
fi

[ "$fails" -eq 0 ] || exit 1
echo "unity batches: as CMake's, named from the source root"
