#!/usr/bin/env bash
# The 2D physics game run by the player in batch mode without graphics: the ball falls
# onto the ground, its script logs the one collision it enters and, after 150 fixed
# steps, where the ball rests, then quits; the player ends with status 0.
# Usage: test-physics2d-game.sh <QuarnPlayer> <quarn-fixture>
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

"$fixture" physics2d --out "$work" >/dev/null || { echo "FAIL: quarn-fixture physics2d"; exit 1; }
cp "$player" "$work/QuarnPlayer"
mkdir -p "$work/home"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/QuarnPlayer" -batchmode -nographics >"$work/out.txt" 2>&1 &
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
enters=$(grep -c -- "^OnCollisionEnter2D " "$log")
[ "$enters" -eq 1 ] || fail "$enters collision enters"
grep -qx -- "OnCollisionEnter2D ground" "$log" || fail "the enter does not name the ground"
rest=$(grep -m1 -- "^ball rests at " "$log") || fail "no resting position"
y=${rest##* }
awk -v y="$y" 'BEGIN { exit !(y >= 0.98 && y <= 1.02) }' || fail "the ball rests at y $y"
echo "2D physics game passed: $rest"
