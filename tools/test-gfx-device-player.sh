#!/usr/bin/env bash
# The player's graphics device start-up seen from outside: runs the player with the
# null device in each threading option, stops it with SIGTERM and reads its log, then
# forces Vulkan without a driver. Each run is a copy of the player beside the sample
# game. Usage: tools/test-gfx-device-player.sh <QuarnPlayer>
set -euo pipefail
built_player=${1:?usage: $0 <QuarnPlayer>}
fixture=$(dirname "$built_player")/tools/quarn-fixture/quarn-fixture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fixture" sample --out "$work/game" >/dev/null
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

if [ "$failures" -ne 0 ]; then
    echo "$failures graphics device start-up checks failed" >&2
    exit 1
fi
echo "Graphics device start-up checks passed."
