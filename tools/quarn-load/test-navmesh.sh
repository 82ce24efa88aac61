#!/bin/sh
# Writes the "navmesh" fixture set and loads it with quarn-load --assets: the built data
# and its three broken copies are listed, the broken ones log why they do not load, and
# a path from (-10, 0, 0) to (10, 0, 0) leads around the wall.
#   test-navmesh.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-navmesh

"$fixture" navmesh --out "$work" >/dev/null || { echo "FAILED: quarn-fixture navmesh"; exit 1; }
"$load" --assets --nav-path -10,0,0:10,0,0 "$work/navmesh.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "loading the nav meshes exits $status, not 0"
for name in navmesh navmesh-wrong-magic navmesh-wrong-version navmesh-bad-vertex; do
    expect_line "navmesh $name tiles="
done
expect_count 2 "Loading NavMesh failed - wrong format. Please rebake the NavMesh."
expect_line "Loading NavMesh tile #1 failed. Error code: 80000000"
expect_line "path status=0x40000000 polygons="
length=$(sed -n 's/^path status=0x40000000 .* length=\([0-9.]*\)$/\1/p' "$work/out")
[ -n "$length" ] && awk -v l="$length" 'BEGIN { exit !(l > 20) }' || fail "the path's length '$length' is not above 20"

"$load" --assets --nav-path 1,2 "$work/navmesh.assets" >"$work/bad" 2>&1 && fail "a malformed --nav-path is accepted"
grep -q -- "--nav-path needs ax,ay,az:bx,by,bz, not '1,2'" "$work/bad" || fail "a malformed --nav-path is not explained"

finish "quarn-load navmesh from outside"
