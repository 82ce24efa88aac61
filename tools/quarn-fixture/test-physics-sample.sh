#!/usr/bin/env bash
# The sample game's physics, run by the player in batch mode without graphics: its
# script builds a ground box and logs a ray's hit on it, then drops a crate with a
# Rigidbody whose own script logs its collision enter (once, naming the ground) when
# it lands, and logs its height two seconds in; SIGTERM then ends the player with
# status 0. Usage: test-physics-sample.sh <QuarnPlayer> <quarn-fixture>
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

mkdir -p "$work/home"
"$fixture" sample --out "$work" --scene sample >/dev/null || { echo "FAIL: quarn-fixture sample"; exit 1; }
cp "$player" "$work/QuarnPlayer"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/QuarnPlayer" -batchmode -nographics >"$work/out.txt" 2>&1 &
pid=$!
# The player logs into its preferences folder, named after the scene.
log=$work/home/.config/quarn3d/sample/Player.log
# The crate's line, or the player's end, whichever comes first.
grep -qF -m1 -- "crate rests" < <(tail --pid="$pid" -n +1 -F "$log" 2>/dev/null)
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
pid=
failures=0
for expected in "ray hit Ground 3.00" "crate rests 0.50"; do
    if ! grep -qF -- "$expected" "$log"; then
        echo "FAIL: expected '$expected' in the player's log"
        failures=$((failures + 1))
    fi
done
enters=$(grep -c -- "^OnCollisionEnter " "$log")
if [ "$enters" -ne 1 ] || ! grep -qx -- "OnCollisionEnter Ground" "$log"; then
    echo "FAIL: expected one 'OnCollisionEnter Ground' in the player's log, found $enters collision enters"
    failures=$((failures + 1))
fi
if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    echo "FAIL: status $status"
    cat "$work/out.txt" "$log"
    exit 1
fi
echo "physics sample: ray, landing and resting crate logged"
