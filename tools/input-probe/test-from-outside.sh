#!/usr/bin/env bash
# Starts input_probe on its own Xvfb, types and clicks into its window with xdotool and
# checks what it printed: key 100 ("d") down with raw "Horizontal" 1, key 100 up, and
# the left button (323) down and up at (100, 480 - 50), then SIGTERM and status 0.
# Before that, its GL check on the same display: one display of the screen's size, a core context for the real window
# (level 12, 4.5) with the swap interval held to the limit, and none when Mesa offers
# no core profile.
set -uo pipefail
probe=$1
work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb and xdotool are needed"; exit 1; }

# Xvfb writes the display number it took to file descriptor 3 once it is ready.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
number=
while [ -z "$number" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
    read -r -t 1 number <"$work/display" || true
done
[ -n "$number" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$number

gl=$("$probe" -gl-check 2>&1)
grep -qx "displays 1, first 1920 x 1080" <<<"$gl" && grep -qx "context level 12" <<<"$gl" && grep -qx "window system kind 1" <<<"$gl" && grep -qx "swap interval 2" <<<"$gl" || { echo "GL check:"; echo "$gl"; exit 1; }
gl=$(MESA_GL_VERSION_OVERRIDE=3.1 "$probe" -gl-check 2>&1)
grep -qx "no main context" <<<"$gl" || { echo "GL check without a core profile:"; echo "$gl"; exit 1; }

"$probe" >"$work/out.txt" 2>&1 &
pid=$!
out=$work/out.txt
# wait_for <text>: returns once the output holds the text, or the probe ended.
wait_for() { grep -qF -m1 -- "$1" < <(tail --pid="$pid" -n +1 -F "$out" 2>/dev/null); }
failed=0
expect() { grep -qxF -- "$1" "$out" || { echo "missing line: $1"; failed=1; }; }

wait_for "ready"
window=
while [ -z "$window" ] && kill -0 "$pid" 2>/dev/null; do
    window=$(xdotool search --name '^input_probe$' 2>/dev/null | head -n1)
done
[ -n "$window" ] || { echo "no window"; cat "$out"; exit 1; }
xdotool windowfocus --sync "$window"
xdotool keydown d
wait_for "key 100 down"
xdotool keyup d
wait_for "key 100 up"
xdotool mousemove --window "$window" 100 50
xdotool click 1
wait_for "key 323 up"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
expect "key 100 down"
expect "raw 1"
expect "key 100 up"
expect "key 323 down at (100, 430)"
expect "key 323 up at (100, 430)"
[ "$status" -eq 0 ] || { echo "exit status $status"; failed=1; }
[ "$failed" -eq 0 ] || { echo "---- output ----"; cat "$out"; exit 1; }
echo "input_probe passed"
