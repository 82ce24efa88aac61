#!/usr/bin/env bash
# The physics game run by the player in batch mode without graphics with a fresh HOME:
# its script checks the physics bindings from inside the player, logs
# "N passed, 0 failed" and quits with status 0.
# Usage: test-physics-game.sh <QuarnPlayer> <quarn-fixture>
set -uo pipefail
player=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
"$fixture" physics --out "$work" >/dev/null || { echo "FAIL: quarn-fixture physics"; exit 1; }
cp "$player" "$work/QuarnPlayer"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 120 "$work/QuarnPlayer" -batchmode -nographics >"$work/out.txt" 2>&1
status=$?
log=$work/home/.config/quarn3d/Player.log
if [ "$status" -ne 0 ] || ! grep -qE "^[1-9][0-9]* passed, 0 failed$" "$log"; then
    echo "FAIL: status $status"
    cat "$work/out.txt" "$log"
    exit 1
fi
echo "physics game: $(grep -E 'passed, 0 failed$' "$log")"
