#!/usr/bin/env bash
# The bindings game run by the player with a fresh HOME: in batch mode without
# graphics, then with a window under Xvfb, where the space key is sent with xdotool
# once the log holds "press space". Its script checks the core bindings from inside
# the player (its stored fields among them, one an array whose stored count the data
# cannot hold, reported as corrupted), logs "N passed, 0 failed" and quits with status 0.
# Usage: test-bindings.sh <QuarnPlayer> <quarn-fixture>
set -uo pipefail
player=$1
fixture=$2
work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

# prepare <case>: the game and the player in a folder of the case.
prepare() {
    dir=$work/$1
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    "$fixture" bindings --out "$dir" --renderers 4 >/dev/null || { echo "FAIL [$1]: quarn-fixture bindings"; exit 1; }
    cp "$player" "$dir/QuarnPlayer"
    log=$dir/home/.config/quarn3d/Player.log
}

# check <case> <status>: the checks passed, and the corrupted array count of the stored
# fields was reported.
check() {
    if [ "$2" -ne 0 ] || ! grep -qE "^[1-9][0-9]* passed, 0 failed$" "$log" ||
        ! grep -qF "' is corrupted! Remove it and launch quarn again!" "$log" || ! grep -qF "[Position out of bounds!]" "$log"; then
        echo "FAIL [$1]: status $2"
        cat "$dir/out.txt" "$log"
        failures=$((failures + 1))
    else
        echo "$1: $(grep -E 'passed, 0 failed$' "$log")"
    fi
}

prepare batch
env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/runtime" \
    timeout 120 "$dir/QuarnPlayer" -batchmode -nographics >"$dir/out.txt" 2>&1
check batch $?

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    number=
    while [ -z "$number" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
        read -r -t 1 number <"$work/display" || true
    done
    [ -n "$number" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    prepare window
    env DISPLAY=:$number HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/runtime" SDL_AUDIODRIVER=dummy \
        "$dir/QuarnPlayer" -screen-width 640 -screen-height 480 -screen-fullscreen 0 >"$dir/out.txt" 2>&1 &
    pid=$!
    grep -qF -m1 -- "press space" < <(tail --pid="$pid" -n +1 -F "$log" 2>/dev/null)
    window=$(DISPLAY=:$number timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
    if [ -n "$window" ]; then
        DISPLAY=:$number xdotool windowfocus --sync "$window"
        DISPLAY=:$number xdotool key space
    fi
    timeout 60 tail --pid="$pid" -f /dev/null
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    pid=
    check window $status
fi
exit "$failures"
