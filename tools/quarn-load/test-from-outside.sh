#!/bin/sh
# Drives quarn-fixture and quarn-load as a user would: a resolved pair of files, the
# same pair with its referenced file deleted, a truncated file, quarn-fixture writing
# into a folder that does not exist, and the files of a game's data folder.
#   test-from-outside.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-load-test

"$fixture" pair --out "$work" >/dev/null || { echo "FAILED: quarn-fixture pair"; exit 1; }

"$load" "$work/a.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the resolved pair exits $status, not 0"
expect_line "m_Links[0] -> b.assets:1 (FixtureAsset)"
expect_line "Unloading 2 Unused Serialized files (Serialized files now loaded: 0)"

rm "$work/b.assets"
"$load" "$work/a.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a missing referenced file exits $status, not 1"
expect_line "m_Links[0] -> b.assets:1 UNRESOLVED"

head -c 30 "$work/a.assets" >"$work/short.assets"
mv "$work/short.assets" "$work/a.assets"
"$load" "$work/a.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a truncated file exits $status, not 1"
expect_line "Failed to load '$work/a.assets' because the file ends before its stated size."

# quarn-fixture makes a folder that does not exist yet, with its missing parents; a
# folder it cannot make is named with the reason.
"$fixture" pair --out "$work/new/folder" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "writing into a missing folder exits $status, not 0"
[ -f "$work/new/folder/a.assets" ] || fail "the missing folder was not made and written"
: >"$work/plain"
"$fixture" pair --out "$work/plain/sub" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a folder under a plain file exits $status, not 1"
expect_line "could not make the folder '$work/plain/sub': Not a directory"

# The files of a game's data folder, read as the player reads them: the scene's
# behaviours find their scripts (loaded with the game's managers and runtime) and its
# built-in meshes, every reference is listed, resolved; the built-in resources (shaders,
# compute shaders, a font, the skin and its script) load for the null device, with or
# without the loading thread. Read alone, the scene's behaviours lost their scripts and
# nothing was listed, and the built-in resources crashed without a device.
"$fixture" sample --out "$work/game" --scene gui >/dev/null || { echo "FAILED: quarn-fixture sample"; exit 1; }
data="$work/game/QuarnPlayer_Data"
case_name="scene file"
"$load" "$data/level0" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
expect_pattern "level0:[0-9]+ \(MonoBehaviour\) -> globalgamemanagers.assets:[0-9]+ \(MonoScript\)$"
expect_pattern "level0:[0-9]+ \(MeshFilter\) -> library/quarn default resources:[0-9]+ \(Mesh\)$"
expect_pattern "level0:[0-9]+ \(MeshRenderer\) -> sharedassets0.assets:[0-9]+ \(Material\)$"
expect_no_line "Recursive Serialization is not supported"
expect_no_line "is missing!"
expect_no_line "UNRESOLVED"
for mode in "" --async; do
    case_name="built-in resources $mode"
    # shellcheck disable=SC2086
    "$load" $mode "$data/Resources/quarn default resources" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit status $status, not 0"
    expect_pattern "quarn default resources:[0-9]+ \(Material\) -> .*quarn default resources:[0-9]+ \(Shader\)$"
    expect_pattern "quarn default resources:[0-9]+ \(MonoBehaviour\) -> .*quarn default resources:[0-9]+ \(MonoScript\)$"
    expect_no_line "is missing!"
    expect_no_line "runtime error:"
done
case_name=

finish "quarn-load from outside"
