#!/usr/bin/env bash
# Writes docs/images/sample-game.png: the sample game's window (the lit cube scene that
# tools/run-player.sh plays) as the player draws it, captured from outside the way the
# player cases capture their golden images (xwd, then capture-match writes the PNG).
# Usage: tools/make-screenshot.sh [build folder] (default build/release, configured as
# tools/run-player.sh configures it when it is not there yet). Builds only the player,
# quarn-fixture and capture-match. Runs on the X display of $DISPLAY when there is one;
# else it starts its own Xvfb and stops it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/release}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF
fi
ninja -C "$build" QuarnPlayer quarn-fixture capture-match
build=$(cd "$build" && pwd)

export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export SDL_AUDIODRIVER=dummy

work=$(mktemp -d)
# shellcheck source=tools/lib/xvfb.sh
. "$root/tools/lib/xvfb.sh"
player_pid=
cleanup() {
    [ -z "$player_pid" ] || kill "$player_pid" 2>/dev/null || true
    xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT

xvfb_start "$work" 1280x720x24

# The sample as tools/run-player.sh writes it, under a product name the window carries.
game=$work/game
"$build/tools/quarn-fixture/quarn-fixture" sample --scene lit --renderers 17,4 --product SampleGame --out "$game" >/dev/null
ln "$build/QuarnPlayer" "$game/QuarnPlayer" 2>/dev/null || cp "$build/QuarnPlayer" "$game/QuarnPlayer"
mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config "$game/QuarnPlayer" -force-glcore -screen-width 640 -screen-height 360 -screen-fullscreen 0 \
    -logfile "$work/log.txt" >"$work/out.txt" 2>&1 &
player_pid=$!

# wait_for <text>: returns once the log holds the text; fails when the player ended.
wait_for() {
    grep -qF -m1 -- "$1" < <(tail --pid="$player_pid" -n +1 -F "$work/log.txt" 2>/dev/null) ||
        { echo "the player ended before \"$1\":"; cat "$work/out.txt" "$work/log.txt" 2>/dev/null; exit 1; }
}
# The cube's last step and the crate's rest: from then on every frame is the same.
wait_for "cube steps done"
wait_for "crate rests 0.50"
window=$(xdotool search --name '^SampleGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] || { echo "no SampleGame window to capture"; exit 1; }
xwd -silent -id "$window" >"$work/window.xwd"
kill -TERM "$player_pid"
wait "$player_pid" || { echo "the player ended with status $?"; cat "$work/log.txt"; exit 1; }
player_pid=

mkdir -p "$root/docs/images"
QUARN_REGENERATE_GOLDEN_IMAGES=1 "$build/tools/quarn-fixture/capture-match" "$work/window.xwd" "$root/docs/images/sample-game.png" >/dev/null
# The written image is read back as a golden image would be.
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$build/tools/quarn-fixture/capture-match" "$work/window.xwd" "$root/docs/images/sample-game.png"
echo "wrote docs/images/sample-game.png"
