#!/usr/bin/env bash
# The player's graphics device start-up seen from outside: runs the player with the
# null device in each threading option, stops it with SIGTERM and reads its log, then
# forces Vulkan without a driver; then draws the lit sample on the GL core device in
# each graphics-jobs mode and compares its window with the golden image. Each run is
# a copy of the player beside the sample game. Runs on the X display of $DISPLAY when
# there is one; else it starts its own Xvfb for the GL runs and stops it again.
# Usage: tools/test-gfx-device-player.sh <QuarnPlayer>
set -euo pipefail
built_player=${1:?usage: $0 <QuarnPlayer>}
root=$(cd "$(dirname "$0")/.." && pwd)
fixture=$(dirname "$built_player")/tools/quarn-fixture/quarn-fixture
capture_match=$(dirname "$built_player")/tools/quarn-fixture/capture-match
work=$(mktemp -d)
# shellcheck source=tools/lib/xvfb.sh
. "$root/tools/lib/xvfb.sh"
cleanup() {
    xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}
"$fixture" sample --out "$work/game" --scene sample --renderers 4 >/dev/null
cp "$built_player" "$work/game/QuarnPlayer"
player=$work/game/QuarnPlayer
export XDG_CONFIG_HOME=$work/config
export SDL_VIDEODRIVER=dummy
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

count_workers() {
    workers=0
    for comm in /proc/"$1"/task/*/comm; do
        if [ -r "$comm" ] && [ "$(cat "$comm" 2>/dev/null)" = "QuarnGfxDeviceW" ]; then
            workers=$((workers + 1))
        fi
    done
}

# Starts the player, waits until its log shows the device (or it exits), counts its
# worker threads, stops it with SIGTERM and checks exit code 0. Sets $log and $workers.
run_until_device() {
    local name=$1
    shift
    log="$work/$name.log"
    "$player" -batchmode -nographics -logfile "$log" "$@" &
    local pid=$!
    local tries=0
    # The log is polled for the device's last start-up line (not a timed wait: the
    # loop ends as soon as the line is there, or after a long cap when it never comes).
    until grep -q "Vendor:" "$log" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -gt 3000 ] && break
        sleep 0.01
    done
    # The worker thread starts right after the device's lines: with a client that
    # logs threaded=1 it is looked for until it is there.
    count_workers "$pid"
    if grep -q "threaded=1" "$log" 2>/dev/null; then
        tries=0
        while [ "$workers" -eq 0 ] && [ "$tries" -lt 3000 ] && kill -0 "$pid" 2>/dev/null; do
            tries=$((tries + 1))
            sleep 0.01
            count_workers "$pid"
        done
    fi
    kill -TERM "$pid" 2>/dev/null || true
    local code=0
    wait "$pid" || code=$?
    [ "$code" -eq 0 ] || fail "$name: exit code $code"
}

expect_line() {
    grep -qF -- "$2" "$log" || fail "$1: no line '$2'"
}

refuse_line() {
    if grep -qF -- "$2" "$log"; then fail "$1: unexpected line '$2'"; fi
}

run_until_device plain
for line in "Forcing GfxDevice: Null" "NullGfxDevice:" "    Version:  " "    Renderer: " "    Vendor:   " \
    "GfxDevice: creating device client; threaded=0"; do
    expect_line plain "$line"
done

run_until_device direct -force-gfx-direct
refuse_line direct "creating device client"

run_until_device st -force-gfx-st
expect_line st "threaded=0"

run_until_device mt -force-gfx-mt
expect_line mt "threaded=1"
[ "$workers" -eq 1 ] || fail "mt: $workers device worker threads"

for kind in native legacy off; do
    run_until_device "jobs-$kind" -force-gfx-jobs "$kind"
    expect_line "jobs-$kind" "threaded=1"
done

# Vulkan forced without a driver: the check fails and the player exits with 1.
log="$work/vulkan.log"
code=0
VK_ICD_FILENAMES=/nonexistent "$player" -batchmode -force-vulkan -logfile "$log" || code=$?
[ "$code" -eq 1 ] || fail "vulkan: exit code $code"
expect_line vulkan "Vulkan detection: 0"
expect_line vulkan "Forced renderer 21 is not supported, exiting"

# The lit sample (a directional and a red point light, shadows in two cascades and a
# shadowed spot light) on the GL core device, forward and deferred, in each
# graphics-jobs mode, on the system heap so that the sanitizers see every block the
# render jobs touch. Each run lasts until the scene's last step and the crate's rest,
# as tools/test-player.sh's lit cases do, and its window then matches the golden image
# of its path there. The window may still show a frame drawn before the last step: it
# is captured again, a few frames apart, until it matches.
xvfb_start "$work" 1920x1080x24

# wait_for <file> <text>: returns once the file holds the text, or the player ended.
wait_for() {
    grep -qF -m1 -- "$2" < <(tail -s 0.1 --pid="$pid" -n +1 -F "$1" 2>/dev/null) || true
}

for path in forward:lit-shadow deferred:lit-deferred; do
    "$fixture" sample --out "$work/lit-${path%%:*}" --scene lit --renderers 17 --product CubeGame --shadows \
        $([ "${path%%:*}" = deferred ] && echo --path deferred) >/dev/null
    ln "$built_player" "$work/lit-${path%%:*}/QuarnPlayer" 2>/dev/null || cp "$built_player" "$work/lit-${path%%:*}/QuarnPlayer"
done
for kind in native legacy off; do
    for path in forward:lit-shadow deferred:lit-deferred; do
        name="lit-${path%%:*}-jobs-$kind"
        game=$work/lit-${path%%:*}
        log=$work/$name.log
        rm -rf "$work/$name-config"
        env -u SDL_VIDEODRIVER XDG_CONFIG_HOME="$work/$name-config" "$game/QuarnPlayer" -force-glcore -force-gfx-jobs "$kind" \
            -systemallocator -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$log" >"$work/$name.out" 2>&1 &
        pid=$!
        wait_for "$log" "cube steps done"
        wait_for "$log" "crate rests 0.50"
        window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1) || true
        matched=1
        for attempt in 1 2 3 4 5 6 7 8; do
            kill -0 "$pid" 2>/dev/null && [ -n "$window" ] && xwd -silent -id "$window" >"$work/$name.xwd" 2>/dev/null || break
            QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$work/$name.xwd" "$root/tools/quarn-fixture/golden/${path##*:}.png" \
                >"$work/$name.match" && { matched=0; break; }
            sleep 0.25
        done
        kill -TERM "$pid" 2>/dev/null || true
        code=0
        wait "$pid" || code=$?
        [ "$code" -eq 0 ] || fail "$name: exit code $code"
        grep -qF "cube steps done" "$log" || fail "$name: the scene did not reach its last step"
        [ -s "$work/$name.xwd" ] || fail "$name: no CubeGame window to capture"
        [ "$matched" -eq 0 ] || fail "$name: the window: $(cat "$work/$name.match" 2>/dev/null)"
        for report in "ERROR: AddressSanitizer" "runtime error:" "ERROR: LeakSanitizer"; do
            if grep -qF -- "$report" "$log" "$work/$name.out"; then fail "$name: '$report'"; fi
        done
        if [ "$failures" -ne 0 ] && [ -z "${shown:-}" ]; then
            shown=1
            echo "---- $name output ----" >&2
            head -n 60 "$work/$name.out" >&2
        fi
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures graphics device checks failed" >&2
    exit 1
fi
echo "Graphics device checks passed."
