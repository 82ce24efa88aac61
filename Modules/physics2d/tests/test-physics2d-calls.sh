#!/usr/bin/env bash
# The 2D physics calls game run by the player in batch mode without graphics: its
# script checks every family of 2D script calls once the ball rests, logs
# "N passed, M failed" and quits; every check passes and the player ends with status 0.
# Usage: test-physics2d-calls.sh <QuarnPlayer> <quarn-fixture>
set -uo pipefail
player=$1
fixture=$2
work=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$fixture" physics2d --calls --out "$work" >/dev/null || { echo "FAIL: quarn-fixture physics2d --calls"; exit 1; }
cp "$player" "$work/QuarnPlayer"
mkdir -p "$work/home"
timeout 120 env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/QuarnPlayer" -batchmode -nographics >"$work/out.txt" 2>&1 &
pid=$!
wait "$pid"
status=$?
pid=
log=$work/home/.config/quarn3d/Player.log
fail() {
    echo "FAIL: $1 (status $status)"
    cat "$work/out.txt" "$log" 2>/dev/null
    exit 1
}
[ "$status" -eq 0 ] || fail "the player's status"
summary=$(grep -m1 -E -- "^[0-9]+ passed, [0-9]+ failed$" "$log") || fail "no summary"
case "$summary" in
    *" passed, 0 failed") ;;
    *) fail "$summary" ;;
esac
passed=${summary%% *}
[ "$passed" -ge 60 ] || fail "only $passed checks ran"
echo "2D physics calls game passed: $summary"
