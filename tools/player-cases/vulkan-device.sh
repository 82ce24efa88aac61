# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The Vulkan device: the cube and the lit scene on lavapipe under the validation layer, the
# layers option, the X11 surface.

if lane_takes; then
# The cube scene on the Vulkan device (lavapipe): the device describes the GPU, no
# OpenGL context is made, the cube's steps run and SIGTERM ends it in order. The
# window, captured from outside, holds the camera's clear colour (0.15, 0.2, 0.3) in
# its corners, also after it was resized (the swap chain is rebuilt for 400 x 300);
# the validation layer finds nothing. With native graphics jobs the submission thread
# runs and the corners hold too, again without a validation error. Once the crate rests, the window matches the golden
# image of this project's own Vulkan rendering (vulkan-cube.png: the back buffer's
# depth hides the cube's far faces) and the GL cube's unlit-cube.png; the still cube's
# window matches neither. The error shader and the copy load with Vulkan programs of their own.
# vulkan_corners <width>x<height>: captures the player's window until its corners hold
# the clear colour at that size (a few tries: the frame after a resize may be late).
vulkan_corners() {
    local tries=0 window=
    while [ -z "$window" ] && [ "$tries" -lt 100 ] && kill -0 "$pid" 2>/dev/null; do
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        tries=$((tries + 1))
    done
    [ -n "$window" ] || { fail "no Vulkan window to capture"; return; }
    [ -z "${2:-}" ] || xdotool windowsize "$window" ${2/x/ } 2>/dev/null
    [ -z "${2:-}" ] || wait_for "$dir/log.txt" "InitializeOrResetSwapChain $2 samples="
    tries=0
    corners=
    while [ "$tries" -lt 200 ] && kill -0 "$pid" 2>/dev/null; do
        xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null &&
            corners=$("$capture_match" --corners "$dir/window.xwd" 38,51,76 "$1") && break
        tries=$((tries + 1))
    done
    [ "$corners" = "corners $1" ] || fail "the Vulkan window's corners at $1: $corners"
}
for vulkan_run in plain validation jobs still; do
    make_case vulkan-cube-$vulkan_run --renderers 21,17 --scene cube --product CubeGame $([ "$vulkan_run" = still ] && echo --still)
    environment=(VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache")
    extra=()
    [ "$vulkan_run" != validation ] && [ "$vulkan_run" != jobs ] || environment+=(VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation)
    [ "$vulkan_run" != jobs ] || extra=(-force-gfx-jobs native)
    start "${environment[@]}" -- -force-vulkan -screen-width 320 -screen-height 240 -screen-fullscreen 0 "${extra[@]}" \
        -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    [ "$vulkan_run" != jobs ] || grep -qx "Vulkan Submissi" /proc/"$pid"/task/*/comm 2>/dev/null || fail "no Vulkan Submission Thread"
    vulkan_corners 320x240
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null || fail "no Vulkan window to capture"
    for golden in vulkan-cube unlit-cube; do
        if [ "$vulkan_run" != still ]; then
            "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/$golden.png" >"$dir/match.txt" ||
                fail "the window against $golden.png: $(cat "$dir/match.txt")"
        else
            QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/$golden.png" >"$dir/match.txt"
            [ $? -eq 1 ] || fail "the still cube's window against $golden.png: $(cat "$dir/match.txt")"
        fi
    done
    [ "$vulkan_run" != plain ] || vulkan_corners 400x300 400x300
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    for line in "Vulkan detection: 2" "Forcing GfxDevice: Vulkan" "[Vulkan init] extensions: count=" "Vulkan API version " \
        "Vulkan vendor=[" "Vulkan device type " "Vulkan: default RenderTexture HDR format: " "cube steps done" \
        "InitializeOrResetSwapChain 320x240 samples="; do
        expect_text "$dir/log.txt" "$line"
    done
    # The pipeline cache file: none on the first run, and lavapipe's cache has no data to save.
    expect_text "$dir/log.txt" "Vulkan PSO: cache data not found [path=$dir/cache/"
    expect_text "$dir/log.txt" "/vulkan_pso_cache.bin]"
    expect_text "$dir/log.txt" "Vulkan PSO: No pipeline cache data available, skipping save to disk size["
    expect_no_text "$dir/log.txt" "Vulkan error"
    expect_no_text "$dir/log.txt" "OPENGL LOG: Creating OpenGL"
    # The error shader and the copy have Vulkan programs of their own.
    expect_no_text "$dir/log.txt" "WARNING: Shader Unsupported: 'Hidden/InternalErrorShader'"
    expect_no_text "$dir/log.txt" "WARNING: Shader Unsupported: 'Hidden/BlitCopy'"
    expect_no_text "$dir/out.txt" "Validation Error"
    expect_no_text "$dir/log.txt" "Validation Error"
    expect_status 0
done

fi
if lane_takes; then
# -force-vulkan-layers alone (no layer named to the loader) switches on the validation
# layer the machine has (Debian's Khronos layer: no LunarG one is installed) and says so
# for each instance made: the detection's probe and the context's; the cube draws under
# it and the layer finds nothing.
make_case vulkan-layers-option --renderers 21,17 --scene cube --product CubeGame
start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" -- \
    -force-vulkan -force-vulkan-layers -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check vulkan-cube
[ "$(grep -c "^\[Vulkan init\] layer enabled: " "$dir/log.txt")" -eq 2 ] || fail "not two layer lines: $(grep "layer enabled" "$dir/log.txt")"
expect_text "$dir/log.txt" "[Vulkan init] layer enabled: VK_LAYER_KHRONOS_validation"
expect_no_text "$dir/log.txt" "no validation layer is installed"

fi
if lane_takes; then
# A Vulkan start under X11 without XDG_RUNTIME_DIR: the instance asks for the surface
# extensions of SDL's X11 driver only, so nothing probes Wayland and the standard error
# holds no Wayland error ("XDG_RUNTIME_DIR is invalid or not set in the environment.").
make_case vulkan-x11-surface --renderers 21,17 --scene cube --product CubeGame
launcher=(env -u XDG_RUNTIME_DIR "$dir/QuarnPlayer")
vulkan_start
launcher=()
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check vulkan-cube
expect_no_text "$dir/out.txt" "XDG_RUNTIME_DIR"
expect_text "$dir/log.txt" "[Vulkan init] extensions: name=VK_KHR_xlib_surface, enabled=1"
expect_text "$dir/log.txt" "[Vulkan init] extensions: name=VK_KHR_wayland_surface, enabled=0"

fi
if lane_takes; then
# The lit scene on the Vulkan device under the validation layer, also with native
# graphics jobs: the forward-lit programs light the cube and its shadows are drawn
# (the caster, the screen-space collection and the shadowed base pass), so the window
# matches the GL scene's golden image lit-cube.png; its right face, towards the red
# point light, is redder than its left, the cube's shadow darkens the ground tile to
# its right, the lit shader is not replaced, the layer finds nothing and SIGTERM ends
# it in order. With shadows in two cascades and a shadowed spot light (--shadows) the
# window matches lit-shadow.png.
for vulkan_run in direct jobs shadows; do
    make_case vulkan-lit-$vulkan_run --renderers 21,17 --scene lit --product CubeGame $([ "$vulkan_run" = shadows ] && echo --shadows)
    extra=()
    [ "$vulkan_run" != jobs ] || extra=(-force-gfx-jobs native)
    start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation -- \
        -force-vulkan -screen-width 320 -screen-height 240 -screen-fullscreen 0 "${extra[@]}" -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null || fail "no Vulkan window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    golden=lit-cube
    [ "$vulkan_run" != shadows ] || golden=lit-shadow
    "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/$golden.png" >"$dir/match.txt" ||
        fail "the window against $golden.png: $(cat "$dir/match.txt")"
    if [ "$vulkan_run" != shadows ]; then
        "$capture_match" --redder "$dir/window.xwd" 214,95,228,145 155,95,200,145 >"$dir/red.txt" || fail "the right face is not redder: $(cat "$dir/red.txt")"
        "$capture_match" --darker "$dir/window.xwd" 215,157,245,168 170,182,200,195 >"$dir/shadow.txt" ||
            fail "no shadow right of the cube: $(cat "$dir/shadow.txt")"
    fi
    expect_text "$dir/log.txt" "Forcing GfxDevice: Vulkan"
    expect_no_text "$dir/log.txt" "Vulkan error"
    expect_no_text "$dir/log.txt" "WARNING: Shader Unsupported: 'Quarn/ForwardLitShadowed'"
    expect_no_text "$dir/log.txt" "WARNING: Shader Unsupported: 'Hidden/Internal-ScreenSpaceShadows'"
    expect_no_text "$dir/out.txt" "Validation Error"
    expect_no_text "$dir/log.txt" "Validation Error"
    expect_status 0
done

fi
