#!/usr/bin/env bash
# The sample game's cube, run by the player in batch mode without graphics: its script
# moves and turns the cube's Transform by its stored steps for ten Updates and logs the
# position read back; SIGTERM then ends the player with status 0. Usage: test-cube.sh <QuarnPlayer> <quarn-fixture>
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
failures=0

# run_cube <case> <expected position> [fixture options...]
run_cube() {
    local name=$1 expected=$2
    shift 2
    local dir=$work/$name
    mkdir -p "$dir/home"
    "$fixture" sample --out "$dir" --scene sample "$@" >/dev/null || { echo "FAIL [$name]: quarn-fixture sample $*"; failures=$((failures + 1)); return; }
    cp "$player" "$dir/QuarnPlayer"
    env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" "$dir/QuarnPlayer" -batchmode -nographics >"$dir/out.txt" 2>&1 &
    pid=$!
    # The log line, or the player's end, whichever comes first (the player logs into
    # its preferences folder, named after the scene).
    local log=$dir/home/.config/quarn3d/sample/Player.log
    grep -qF -m1 -- "cube steps done" < <(tail --pid="$pid" -n +1 -F "$log" 2>/dev/null)
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    pid=
    # The game ships the UI module's assembly and the player loads it without complaint.
    if [ ! -f "$dir/QuarnPlayer_Data/Managed/QuarnEngine.UIModule.dll" ] || grep -qF -- "UIModule" "$log"; then
        echo "FAIL [$name]: QuarnEngine.UIModule.dll not shipped, or the player reported it"
        failures=$((failures + 1))
    fi
    if ! grep -qF -- "cube steps done $expected" "$log" || ! grep -qF -- "cube started" "$log" || [ "$status" -ne 0 ]; then
        echo "FAIL [$name]: status $status, expected 'cube started' and 'cube steps done $expected'"
        cat "$dir/out.txt" "$log"
        failures=$((failures + 1))
    fi
}

run_cube steps "0.50 0.20 0.00"
run_cube still "0.00 0.00 0.00" --still
[ "$failures" -eq 0 ] && echo "cube cases passed"
exit "$failures"
