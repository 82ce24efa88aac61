#!/bin/sh
# Drives quarn-fixture and quarn-load as a user would: a resolved pair of files, the
# same pair with its referenced file deleted, a truncated file, and quarn-fixture
# writing into a folder that does not exist.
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

finish "quarn-load from outside"
