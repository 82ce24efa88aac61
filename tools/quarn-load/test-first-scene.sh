#!/bin/sh
# Drives quarn-fixture and quarn-load's first-scene run as a user would: the first
# scene loaded and run for three frames after its load, a scene whose GameObjects
# need repair, scenes whose Transforms' fathers form a loop, managers with a wrong
# class in the build settings' place, and counts and lengths that are not ones.
#   test-first-scene.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-first-scene

mkdir "$work/game" "$work/broken" "$work/misplaced"
"$fixture" firstscene --out "$work/game" >/dev/null || { echo "FAILED: quarn-fixture firstscene"; exit 1; }
"$fixture" firstscene-broken --out "$work/broken" >/dev/null || { echo "FAILED: quarn-fixture firstscene-broken"; exit 1; }
"$fixture" firstscene --misplaced-build-settings --out "$work/misplaced" >/dev/null ||
    { echo "FAILED: quarn-fixture firstscene --misplaced-build-settings"; exit 1; }

"$load" --first-scene "$work/game" --frames 3 >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the first scene exits $status, not 0"
# Awake order: the preloaded shared asset, the behaviour, the bucket-17 component.
expect_before "Awake FirstSceneAsset 'Shared asset'" "Awake FirstSceneBehaviour on 'Parent' referring to FirstSceneAsset"
expect_before "Awake FirstSceneBehaviour on 'Parent'" "Awake FirstSceneLateComponent on 'Parent'"
expect_line "FirstSceneBehaviour m_Asset -> sharedassets0.assets:2 (FirstSceneAsset)"
expect_line "GameObject 'Parent' at world position (1, 2, 3)"
expect_line "  GameObject 'Child' at world position (11, 2, 3)"
expect_line "active scene 'First', 1 scene(s) loaded"
# Updates from the frame after the load, one a frame.
loaded=$(sed -n "s/^first scene 'First' loaded in frame \([0-9]*\)$/\1/p" "$work/out")
if [ -z "$loaded" ]; then
    fail "the scene did not report its load"
else
    expect_before "frame $((loaded + 1))" "Update FirstSceneBehaviour on 'Parent'"
    expect_count 3 "Update FirstSceneBehaviour on 'Parent'"
fi
expect_count 1 "UnloadTime: "
expect_count 0 "OnLevelWasLoaded"
expect_count 0 "unused Assets to reduce memory usage"

"$load" --first-scene "$work/broken" --frames 1 >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the repaired scene exits $status, not 0"
expect_line "Transform component could not be found on game object. Adding one!"
expect_line "GameObject has multiple Transform components! Merged into single one."
expect_line "Object GameObject (named 'Twice') has multiple entries of the same FirstSceneLateComponent component. Removing it!"

# Father cycles in level0 beside the usual objects: each loop is cut where the walk up
# from "Loop A" closes it (logged once), and the scene plays its frames. A hang is a
# failure, not a stuck test.
repair="CheckConsistency: Transform parent chain loops back to itself"
for cycle in none self pair pair-unlisted; do
    case_name="father cycle $cycle"
    mkdir "$work/cycle-$cycle"
    "$fixture" firstscene --father-cycle="$cycle" --out "$work/cycle-$cycle" >/dev/null ||
        { echo "FAILED: quarn-fixture firstscene --father-cycle=$cycle"; exit 1; }
    timeout -s KILL 60 "$load" --first-scene "$work/cycle-$cycle" --frames 3 >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "the scene exits $status, not 0"
    expect_count 3 "Update FirstSceneBehaviour on 'Parent'"
    case "$cycle" in
        none)
            expect_count 0 "$repair"
            expect_line "GameObject 'Loop A' at world position (1, 0, 0)"
            expect_line "  GameObject 'Loop B' at world position (1, 2, 0)"
            expect_line "  GameObject 'Loop Child' at world position (1, 0, 3)"
            ;;
        self)
            expect_count 1 "$repair"
            expect_line "GameObject 'Loop A' at world position (1, 0, 0)"
            expect_line "  GameObject 'Loop Child' at world position (1, 0, 3)"
            expect_line "GameObject 'Loop B' at world position (0, 2, 0)"
            ;;
        *)
            expect_count 1 "$repair"
            expect_line "GameObject 'Loop B' at world position (0, 2, 0)"
            expect_line "  GameObject 'Loop A' at world position (1, 2, 0)"
            expect_line "    GameObject 'Loop Child' at world position (1, 2, 3)"
            ;;
    esac
done
case_name=

"$load" --first-scene "$work/misplaced" >"$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "misplaced build settings exit $status, not 1"
expect_line "Failed to load BuildSettings (internal index #10)."

# A count or a length that is not one is refused, with what was given, before anything
# runs; run for three frames instead, they went unsaid.
for refused in "--frames|-1|count of frames" "--frames|abc|count of frames" "--frames|3x|count of frames" \
    "--frame-time|abc|length in seconds" "--frame-time|-0.5|length in seconds"; do
    option=${refused%%|*}
    rest=${refused#*|}
    value=${rest%%|*}
    case_name="$option $value"
    "$load" --first-scene "$work/game" "$option" "$value" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    expect_line "$option needs a ${rest#*|} (0 or more), not '$value'"
    expect_no_line "frame 1"
done
case_name=

finish "quarn-load first scene from outside"
