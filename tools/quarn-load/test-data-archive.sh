#!/bin/sh
# Drives quarn-load's first-scene run over the first scene packed into the data
# archive (no loose files), then over a truncated archive beside the loose files.
#   test-data-archive.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-data-archive

mkdir "$work/game"
"$fixture" firstscene --archive --out "$work/game" >/dev/null || { echo "FAILED: quarn-fixture firstscene --archive"; exit 1; }
[ ! -e "$work/game/level0" ] && [ ! -e "$work/game/globalgamemanagers" ] || fail "loose files left beside the archive"

"$load" --first-scene "$work/game" --frames 1 >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the archived first scene exits $status, not 0"
expect_line "Loading player data from $work/game/data.quarn3d"
expect_line "FirstSceneBehaviour m_Asset -> sharedassets0.assets:2 (FirstSceneAsset)"
expect_line "  GameObject 'Child' at world position (11, 2, 3)"

head -c 100 "$work/game/data.quarn3d" >"$work/short" && mv "$work/short" "$work/game/data.quarn3d"
"$fixture" firstscene --out "$work/game" >/dev/null || { echo "FAILED: quarn-fixture firstscene"; exit 1; }
"$load" --first-scene "$work/game" --frames 1 >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "loose files beside a truncated archive exit $status, not 0"
expect_line "Failed to install Player data archive: $work/game/data.quarn3d!"
expect_line "  GameObject 'Child' at world position (11, 2, 3)"

finish "quarn-load data archive from outside"
