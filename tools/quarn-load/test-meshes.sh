#!/bin/sh
# Writes the "meshes" fixture set and loads it with quarn-load --assets: every mesh is
# listed, the corrupt ones with their repair errors, and the run exits 0.
#   test-meshes.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-meshes

"$fixture" meshes --out "$work" >/dev/null || { echo "FAILED: quarn-fixture meshes"; exit 1; }
"$load" --assets "$work/meshes.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "loading the meshes exits $status, not 0"
for name in plain-16 low-16 medium-16 high-16 plain-32 low-32 medium-32 high-32 skinned; do
    expect_line "mesh $name vertices=8 submeshes=2 indices=12 bounds=(1.5, 0.5, "
done
expect_line "mesh blendshapes vertices=8 submeshes=2 indices=12 bounds=(1.5, 0.5, 0.487593)/(1.5, 0.5, 0.967055)"
expect_line "Mesh 'corrupt-indices' has indices referencing vertices it does not have; its submeshes are emptied."
expect_line "mesh corrupt-indices vertices=8 submeshes=2 indices=0 "
expect_line "Mesh 'corrupt-blendshapes' has blend shape frames outside its vertices; they are dropped."
expect_line "Corrupt compressed mesh"
expect_line "mesh corrupt-compressed vertices=0 "
expect_count 12 " vertices=8 submeshes=2 "

# The same file named relative to the working folder, through a folder.
(cd "$(dirname "$work")" && "$load" --assets "$(basename "$work")/meshes.assets") >"$work/out.relative" 2>&1
status=$?
mv "$work/out.relative" "$work/out"
[ "$status" -eq 0 ] || fail "loading the meshes by a relative path exits $status, not 0"
expect_line "mesh corrupt-compressed vertices=0 "
expect_count 12 " vertices=8 submeshes=2 "

finish "quarn-load meshes from outside"
