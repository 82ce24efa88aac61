#!/bin/sh
# Drives quarn-fixture and quarn-load's background loading as a user would: the pair
# loaded on the loading thread with an unused-asset unload and a kept object, then
# the same with the referenced file deleted.
#   test-background-loading.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-load-background

"$fixture" pair --out "$work" >/dev/null || { echo "FAILED: quarn-fixture pair"; exit 1; }

"$load" --async --unload-unused --keep 1 "$work/a.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the kept pair exits $status, not 0"
expect_pattern "^Unloading [0-9]+ Unused Serialized files \(Serialized files now loaded: [0-9]+\)$"
expect_pattern "^Unloading [0-9]+ unused Assets to reduce memory usage\. Loaded Objects now: [0-9]+\.$"
expect_pattern "^Total: [0-9.]+ ms \(FindLiveObjects: [0-9.]+ ms CreateObjectMapping: [0-9.]+ ms MarkObjects: [0-9.]+ ms  DeleteObjects: [0-9.]+ ms\)$"
expect_line "stays loaded: $work/a.assets:1 (FixtureAsset)"
expect_line "$work/a.assets:1 m_Links[0] -> b.assets:1 (FixtureAsset)"

rm "$work/b.assets"
"$load" --async --unload-unused --keep 1 "$work/a.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a missing referenced file exits $status, not 1"
expect_pattern "^loaded 1 objects in [0-9]+ frames$"
expect_line "$work/a.assets:1 m_Links[0] -> b.assets:1 UNRESOLVED"

finish "quarn-load background loading from outside"
