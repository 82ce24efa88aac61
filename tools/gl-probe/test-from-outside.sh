#!/usr/bin/env bash
# Runs gl-probe without an X display (SDL's offscreen driver through EGL), and under
# xvfb-run when it is installed, with the graphics options it accepts; each run must
# print the device line and a red pixel and exit 0.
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
echo "gl-probe passed"
