#!/usr/bin/env bash
# The webcam game run by the player in batch mode with a fresh HOME. With the test
# camera preloaded ("/dev/video0": a 64 x 48 YUYV camera of mid grey frames) the game
# lists it as "Camera 0: Quarn Test Camera (/dev/video0)", plays it and logs a grey
# centre pixel; video textures take frames only while there is a graphics device, so
# that run keeps one (batch mode's null device; -nographics has none). Without the
# camera, and without graphics, the script logs "no webcam devices". Both exit 0.
# Usage: test-webcam.sh <QuarnPlayer> <quarn-fixture> <libquarn_test_v4l2_camera.so>
set -uo pipefail
player=$1
fixture=$2
camera=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fixture" webcam --out "$work" >/dev/null || { echo "FAIL: quarn-fixture webcam"; exit 1; }
cp "$player" "$work/QuarnPlayer"
fails=0

# run NAME [environment...] -- [player options...]: runs the player with its own HOME
# and leaves its log in $work/NAME.log.
run() {
    local name=$1
    shift
    local environment=()
    while [ "$1" != "--" ]; do
        environment+=("$1")
        shift
    done
    shift
    mkdir -p "$work/$name/home" "$work/$name/runtime"
    chmod 700 "$work/$name/runtime"
    env -u DISPLAY HOME="$work/$name/home" XDG_CONFIG_HOME="$work/$name/home/.config" XDG_RUNTIME_DIR="$work/$name/runtime" \
        "${environment[@]}" timeout 120 "$work/QuarnPlayer" "$@" >"$work/$name.out" 2>&1
    status=$?
    cp "$work/$name/home/.config/quarn3d/Player.log" "$work/$name.log" 2>/dev/null || touch "$work/$name.log"
}

fail() {
    echo "FAIL: $1"
    cat "$work/$2.out" "$work/$2.log"
    fails=$((fails + 1))
}

# The player's AddressSanitizer runtime does not come first once the camera is
# preloaded; it works all the same.
run camera "LD_PRELOAD=$camera" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" SDL_VIDEODRIVER=dummy -- -batchmode
if [ "$status" -ne 0 ]; then
    fail "the game with the camera exited with $status" camera
elif ! grep -qxF "Camera 0: Quarn Test Camera (/dev/video0)" "$work/camera.log"; then
    fail "the camera is not listed" camera
else
    pixel=$(grep -oE "^webcam pixel [0-9]+ [0-9]+ [0-9]+$" "$work/camera.log" | head -1)
    read -r _ _ red green blue <<<"$pixel"
    if [ -z "$pixel" ] || [ "$red" != "$green" ] || [ "$green" != "$blue" ] || [ "$red" -lt 126 ] || [ "$red" -gt 132 ]; then
        fail "no grey centre pixel (got '${pixel:-nothing}')" camera
    else
        echo "webcam game: $pixel"
    fi
fi

run none SDL_VIDEODRIVER=dummy -- -batchmode -nographics
if [ "$status" -ne 0 ] || ! grep -qxF "no webcam devices" "$work/none.log"; then
    fail "without a camera: status $status, no 'no webcam devices'" none
fi

[ "$fails" -eq 0 ] || exit 1
echo "webcam game: camera and no camera pass"
