#!/bin/sh
# Drives quarn-fixture's services game folder through quarn-load's first-scene run as a
# user would: its scripts run a coroutine over frames and over seconds,
# InvokeRepeating, SendMessage, GetComponent, ZuvuvezuvoVoviza.CreateInstance, Destroy
# and FindObjectsOfType, check each result themselves and close with "N passed, 0
# failed"; a script throwing in Update is logged every frame with its message, its
# managed stack trace and its behaviour's id, while the others go on.
#   test-services.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-services

game="$work/game/QuarnPlayer_Data"
"$fixture" services --out "$work/game" >/dev/null || { echo "FAILED: quarn-fixture services"; exit 1; }
# Eight frames after the load's, a tenth of a second each: the checks that wait (over
# frames, over 0.25 s, three calls 0.1 s apart) all end within them.
"$load" --first-scene "$game" --frames 8 --frame-time 0.1 >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "exit status $status, not 0"

# The checks: every one passed, the summary is the last result line and follows the
# scene's listing (it is written when the checks' GameObject goes).
expect_no_line "FAILED:"
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/out")
[ -n "$summary" ] || fail "no summary line"
[ "$(grep -E '^(passed:|FAILED:|[0-9]+ passed, )' "$work/out" | tail -n 1)" = "$summary" ] || fail "the summary is not the last result"
case "$summary" in
    *" passed, 0 failed") ;;
    *) fail "summary '$summary'" ;;
esac
[ "${summary%% *}" -ge 20 ] || fail "only ${summary%% *} checks ran"
expect_before "active scene 'Scripts'" "$summary"
for check in "the coroutine over frames ended" "the coroutine over seconds ended" "InvokeRepeating ran three times" \
    "SendMessage reached the receiver with its value" "GetComponent of a script class" \
    "ZuvuvezuvoVoviza.CreateInstance by name, enabled once" "Destroy has destroyed the victims by the next frame" \
    "FindObjectsOfType in id order"; do
    expect_line "passed: $check"
done

# An unknown scriptable object name is an error and gives null.
expect_count 1 "Instance of Game.NoSuchSettings couldn't be created because there is no script with that name."
expect_line "passed: CreateInstance of an unknown name gives null"

# The throwing script: one entry in each of the eight frames after the load's, each
# with the managed trace and its behaviour's id.
thrower=$(sed -n "s/^ *script component 'Game.ThrowingUpdate' instance \([0-9-]*\)$/\1/p" "$work/out")
[ -n "$thrower" ] || fail "the thrower is not listed"
expect_count 8 "InvalidOperationException: update failed"
expect_count 8 "Game.ThrowingUpdate:Update ()"
expect_count 8 "exception logged for instance $thrower"
expect_count 8 "exception logged for instance"

finish "quarn-load services from outside"
