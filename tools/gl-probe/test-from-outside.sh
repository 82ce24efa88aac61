#!/usr/bin/env bash
# Runs gl-probe without an X display (SDL's offscreen driver through EGL), and under
# xvfb-run when it is installed, with the graphics options it accepts; each run must
# print the device line and a red pixel and exit 0; the scene gives one CRC in every mode.
set -euo pipefail
probe=$1
run() {
    local output
    output=$("$@" 2>&1)
    grep -q "^OPENGL LOG: Creating OpenGL " <<<"$output" || { echo "no device line from: $*"; echo "$output"; exit 1; }
    grep -q "^pixel=255,0,0,255$" <<<"$output" || { echo "no red pixel from: $*"; echo "$output"; exit 1; }
    # Multithreaded rendering goes through the device client and its worker thread.
    if [[ " $* " == *" -force-gfx-mt "* ]]; then
        grep -q "^GfxDevice: creating device client; threaded=1$" <<<"$output" || { echo "no threaded client from: $*"; exit 1; }
    fi
}
for options in "-force-gfx-direct" "-force-glcore33 -force-gfx-without-build" "-force-gfx-mt"; do
    # shellcheck disable=SC2086
    run env -u DISPLAY SDL_VIDEODRIVER=offscreen "$probe" $options
    if command -v xvfb-run >/dev/null; then
        # shellcheck disable=SC2086
        run xvfb-run -a "$probe" $options
    fi
done
# One frame of the scene (state objects, buffers, a texture upload, a render texture,
# a display list called twice): the same CRC-32 whether the device is called directly,
# through the client, or through the client and its worker thread.
scene_crc=
for options in "-force-gfx-direct" "-force-gfx-st" "-force-gfx-mt"; do
    # shellcheck disable=SC2086
    output=$(env -u DISPLAY SDL_VIDEODRIVER=offscreen "$probe" --scene $options 2>&1) || { echo "--scene $options failed"; echo "$output"; exit 1; }
    crc=$(grep -E "^crc=[0-9a-f]{8}$" <<<"$output") || { echo "no crc line from --scene $options"; echo "$output"; exit 1; }
    if [ -z "$scene_crc" ]; then
        scene_crc=$crc
    elif [ "$crc" != "$scene_crc" ]; then
        echo "--scene $options gave $crc, -force-gfx-direct gave $scene_crc"
        exit 1
    fi
done
echo "gl-probe passed"
