# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The lit scene and its paths, shadows, probes and occlusion, the default game, the realtime
# GI game and the field.

if lane_takes; then
# The lit cube scene the same way: the textured cube lit by a directional light and a
# red point light to its right (its additive pass) over a plane. The window matches
# its own golden image, neither the still cube's window nor the unlit cube's image
# does, the cube's right face is redder than its left, and the cube's shadow darkens
# the light ground tile to its right against the unshadowed light tile in front.
for variant in moved still; do
    make_case "lit-$variant" --renderers 17 --scene lit --product CubeGame $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = moved ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the lit window matches the unlit cube: $(cat "$dir/match.txt")"
        "$capture_match" --redder "$dir/window.xwd" 214,95,228,145 155,95,200,145 >"$dir/red.txt" || fail "the right face is not redder: $(cat "$dir/red.txt")"
        "$capture_match" --darker "$dir/window.xwd" 215,157,245,168 170,182,200,195 >"$dir/shadow.txt" ||
            fail "no shadow right of the cube: $(cat "$dir/shadow.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the still lit cube's window: $(cat "$dir/match.txt")"
    fi
    expect_text "$dir/log.txt" "cube steps done"
    expect_no_text "$dir/log.txt" "Skipped rendering frame"
    for report in "ERROR: AddressSanitizer" "runtime error:" "Unsupported light type" "Unable to find method"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The sample as the README writes it, without options (quarn-fixture sample --out DIR):
# a new user's game draws. Its default scene is the lit cube tools/run-player.sh plays,
# on the first device its build settings list (OpenGL core), so once the crate rests
# the window matches lit-cube.png; the script cube alone ("--scene sample") has no camera
# and leaves the window black.
make_case default-game -
"$fixture" sample --out "$dir" >"$dir/fixture.txt" 2>&1 || fail "quarn-fixture sample --out DIR"
start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
capture_until_match lit-cube "default game's"
expect_text "$dir/log.txt" "cube steps done"
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The lit scene with shadows in two cascades and a shadowed spot light over the cube:
# the window matches its own golden image and not the lit cube's, and the ground under
# the cube's shadow is darker than the lit ground beside it.
make_case lit-shadow --renderers 17 --scene lit --product CubeGame --shadows
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-shadow.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the spot light and the cascades change nothing: $(cat "$dir/match.txt")"
"$capture_match" --darker "$dir/window.xwd" 215,157,245,168 170,182,200,195 >"$dir/shadow.txt" ||
    fail "no shadow right of the cube: $(cat "$dir/shadow.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "Unsupported light type"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The lit scene with its render settings and probes (--probes): linear fog, tri-light
# ambient, the mirror ball reflecting what its realtime probe captured on awake, and a
# proxy volume on the plane. The window matches its own golden image and not the lit
# cube's; no reflection-probe warning reaches the log.
make_case lit-probes --renderers 17 --scene lit --product CubeGame --probes
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-probes.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the probes and render settings change nothing: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "Reflection Probe" "reflection probe"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The probes and render settings on the Vulkan device: the cube filters that make the
# realtime probe's reflection draw through the threaded device (their programs mark
# the stages they hold), so the mirror ball reflects what the GL case's does.
make_case vulkan-lit-probes --renderers 21,17 --scene lit --product CubeGame --probes
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check lit-probes
for report in "GL.End requires material.SetPass before!" "Reflection Probe" "reflection probe"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done

fi
if lane_takes; then
# The realtime GI game (quarn-fixture gi): the lit scene with a wall behind the cube,
# the plane's and the wall's realtime GI systems in one realtime lightmap atlas. The
# log holds the worker line and the player runs that many "EnlightenWorker" threads;
# once its script logged "gi converged" the window, each renderer drawn with its block
# of the atlas, matches its golden image, and the same scene without realtime GI
# (--no-gi) does not. With the plane's system core cut short (--truncate rsc.sse) its
# data fails to load, named by its hash, and the game runs on. SIGTERM ends each with 0.
make_case gi -
"$fixture" gi --out "$dir" >/dev/null || fail "quarn-fixture gi"
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "gi converged"
wait_for "$dir/log.txt" "cube steps done"
workers=$(sed -n 's/^Setting up \([0-9]*\) worker threads for Enlighten\.$/\1/p' "$dir/log.txt" | head -n 1)
named=$(cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -cx EnlightenWorker)
[ -n "$workers" ] && [ "$named" -eq "$workers" ] || fail "worker line for '${workers:-none}' threads, $named EnlightenWorker threads"
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
# Under load the presented frame can lag the log's converged line (the frame before the
# solve's upload, 4690 pixels apart): captured again, a few frames apart, until it matches.
capture_until_match gi-bounce GIGame
for report in "ERROR: AddressSanitizer" "runtime error:" "Failed loading Enlighten" "is missing."; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The realtime GI game on the Vulkan device (lavapipe, under the validation layer):
# the META pass captures the renderers' albedo the same way up as on GL and the
# lightmapped base passes draw each renderer with its block of the atlas; once the
# solver converged the window matches vulkan-gi-bounce.png (this project's own Vulkan
# rendering: within 16 of gi-bounce.png in every channel, the two drivers rasterise
# the capture's thin triangles apart); the layer finds nothing.
make_case vulkan-gi -
"$fixture" gi --out "$dir" --renderers 21,17 >/dev/null || fail "quarn-fixture gi --renderers 21,17"
start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation -- \
    -force-vulkan -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "gi converged"
wait_for "$dir/log.txt" "cube steps done"
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
# Under load the presented frame can lag the log's converged line (seen once in seven
# loaded runs): the window is captured again, a few frames apart, until it matches.
capture_until_match vulkan-gi-bounce GIGame
expect_text "$dir/log.txt" "Forcing GfxDevice: Vulkan"
for report in "ERROR: AddressSanitizer" "runtime error:" "Vulkan error" "Validation Error" "WARNING: Shader Unsupported"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# Started with "-gi-debug-view" the game's script turns on the GI debug view once the
# solver converged: the plane's realtime irradiance framed in the window's lower left
# corner, over the lit scene, drawn point-filtered with the built-in resources' debug
# shaders.
make_case gi-debug -
"$fixture" gi --out "$dir" >/dev/null || fail "quarn-fixture gi"
start -- -gi-debug-view -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "gi debug view shown"
# The frame that shows it can be presented after the line: captured until it matches.
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
capture_until_match gi-debug GIGame
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gi-bounce.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the debug view shows nothing: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# Started with "-gi-emission" the game's script gives the wall an orange emission through
# DynamicGI.SetEmissive once the solver converged: the emission colour reaches the
# wall's system without a material render, the solver converges again, and the window
# matches its own golden image, not the unlit-by-emission one.
make_case gi-emission -
"$fixture" gi --out "$dir" >/dev/null || fail "quarn-fixture gi"
start -- -gi-emission -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "gi emission converged"
# The frame that shows it can be presented after the line: captured until it matches.
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
capture_until_match gi-emission GIGame
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gi-bounce.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the glow shows nothing: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "Failed to issue albedo update."; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
make_case gi-off -
"$fixture" gi --out "$dir" --no-gi >/dev/null || fail "quarn-fixture gi --no-gi"
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no GIGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gi-bounce.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "realtime GI changes nothing: $(cat "$dir/match.txt")"
expect_status 0

fi
if lane_takes; then
make_case gi-truncated -
"$fixture" gi --out "$dir" --truncate rsc.sse >"$dir/written.txt" || fail "quarn-fixture gi --truncate rsc.sse"
# The plane's files come first; the file name is the system's hash.
hash=$(sed -n 's|.*/\([0-9a-f]*\)\.rsc\.sse$|\1|p' "$dir/written.txt" | head -n 1)
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[ -n "$hash" ] || fail "no system core among the written files"
expect_text "$dir/log.txt" "Failed loading Enlighten system data for hash: 0x$hash"
expect_no_text "$dir/log.txt" "ERROR: AddressSanitizer"
expect_status 0

fi
if lane_takes; then
# The lit scene with shadows and its spot light, its camera on the deferred paths:
# deferred shading and the light pre-pass each match their own golden image, not the
# unshadowed forward one; without the deferred light shaders in the built-in resources
# the deferred camera draws forward, as the forward shadowed case does. On every path
# the cube's shadow darkens the light ground tile to its right.
for variant in deferred:lit-deferred prepass:lit-prepass no-shader:lit-shadow; do
    path=${variant%%:*}
    make_case "lit-path-$path" --renderers 17 --scene lit --product CubeGame --shadows \
        $([ "$path" = no-shader ] && echo --path deferred --no-deferred-shader || echo --path "$path")
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    # The cube's last step and the crate's rest come in either order: the capture waits
    # for both, as the other lit cases do. The window may still show a frame drawn before
    # the last step (these paths draw more passes, so under load the presented frame lags
    # the log): the window is captured again, a few frames apart, until it matches.
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    capture_until_match "${variant##*:}" CubeGame
    if [ "$path" != no-shader ]; then
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the $path window matches the forward one: $(cat "$dir/match.txt")"
    fi
    "$capture_match" --darker "$dir/window.xwd" 215,157,245,168 170,182,200,195 >"$dir/shadow.txt" ||
        fail "no shadow right of the cube: $(cat "$dir/shadow.txt")"
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The same deferred and light pre-pass cameras on the Vulkan device (lavapipe, under
# the validation layer): the G-buffer or normals pass, the light passes reading the
# targets and the camera's depth, and the final or combine pass have Vulkan programs of
# their own, so each window matches the GL path's golden image, not the forward one,
# with the cube's shadow right of it, no Vulkan error and nothing from the layer. With
# native graphics jobs (deferred-jobs) the G-buffer pass records on the job workers and
# the same image comes out.
for variant in deferred prepass deferred-jobs; do
    path=${variant%-jobs}
    extra=()
    [ "$variant" = "$path" ] || extra=(-force-gfx-jobs native)
    make_case "vulkan-lit-path-$variant" --renderers 21,17 --scene lit --product CubeGame --shadows --path "$path"
    start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation -- \
        -force-vulkan -screen-width 320 -screen-height 240 -screen-fullscreen 0 "${extra[@]}" -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    golden=lit-deferred
    [ "$path" = deferred ] || golden=lit-prepass
    capture_until_match "$golden" Vulkan
    QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-shadow.png" >"$dir/match.txt"
    [ $? -eq 1 ] || fail "the $path window matches the forward one: $(cat "$dir/match.txt")"
    "$capture_match" --darker "$dir/window.xwd" 215,157,245,168 170,182,200,195 >"$dir/shadow.txt" ||
        fail "no shadow right of the cube: $(cat "$dir/shadow.txt")"
    expect_text "$dir/log.txt" "Forcing GfxDevice: Vulkan"
    for report in "ERROR: AddressSanitizer" "runtime error:" "Vulkan error" "Validation Error" "WARNING: Shader Unsupported"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_status 0
done

fi
if lane_takes; then
# The lit scene with shadows and whole occlusion data of its static renderers (the
# scene's occlusion settings name the data and the renderers): culling and the shadow
# casters go through the occlusion module's kit, which sees every object, so the window
# is the shadowed lit cube's.
make_case lit-occlusion-whole --renderers 17 --scene lit --shadows --product CubeGame --occlusion whole
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-shadow.png" >"$dir/match.txt" ||
    fail "the window with whole occlusion data: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "Please rebake" "Multiple managers are loaded"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The lit scene with occlusion data cut short: the occlusion module refuses it with its
# warning and culling stays frustum-only, so the window is the lit cube's.
make_case lit-occlusion --renderers 17 --scene lit --product CubeGame --occlusion truncated
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt" ||
    fail "the window with refused occlusion data: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data."
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The field on OpenGL: nine cubes with the shadowed sun and the red light; its script
# logs its first frame, times 300 frames after 60, logs the mean with the cube count
# and quits by itself.
make_case field --renderers 17 --scene field --count 9 --lights shadows --product FieldGame
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait "$pid"
status=$?
expect_text "$dir/log.txt" "field first frame"
grep -qE "field frame usec [0-9]+ count 9$" "$dir/log.txt" || fail "log.txt lacks the field's timed frame"
for report in "ERROR: AddressSanitizer" "runtime error:" "GpuProgram creation error" "Shader error"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The same field stored as static batches (the nine cubes one combined mesh, each
# renderer drawing its own submesh of it): it loads, draws without a shader or program
# error and times its frames to its own quit.
make_case field-static --renderers 17 --scene field --count 9 --lights shadows --static-batch --product FieldGame
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait "$pid"
status=$?
grep -qE "field frame usec [0-9]+ count 9$" "$dir/log.txt" || fail "log.txt lacks the field's timed frame"
for report in "ERROR: AddressSanitizer" "runtime error:" "GpuProgram creation error" "Shader error" "is not readable" "out of bounds"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# Full screen at a size other than the desktop's, on a display of its own of 1280 x 720
# without a window manager, which keeps the window at the size it was made (SDL still
# answers with the desktop's size). Below the desktop (640 x 360) the picture fills the
# window the player got; taller than it (1024 x 768) the request is the desktop's, and
# the player itself makes the window cover the display, 1280 x 720 at its corner, and no
# more. On the GL core device and on Vulkan (under the validation layer), each window
# matches the golden image of its size and each ends in order on SIGTERM.
exec {fullscreen_pipe}< <(exec Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>&1 1>/dev/null 2>"$work/fullscreen-xvfb.log")
fullscreen_xvfb=$!
read -r fullscreen_display <&"$fullscreen_pipe" || true
exec {fullscreen_pipe}<&-
lane_display=$DISPLAY
[ -n "$fullscreen_display" ] && export DISPLAY=:$fullscreen_display
for entry in 640x360:640x360 1024x768:1280x720; do
    size=${entry%:*}
    shown=${entry#*:}
    for device in glcore vulkan; do
        make_case "fullscreen-$device-$size" --renderers 17,21 --scene lit --product CubeGame
        [ -n "$fullscreen_display" ] || { fail "no 1280 x 720 display: $(cat "$work/fullscreen-xvfb.log")"; continue; }
        arguments=(-screen-fullscreen 1 -screen-width "${size%x*}" -screen-height "${size#*x}" -logfile "$dir/log.txt")
        if [ "$device" = vulkan ]; then
            start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" \
                VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation -- -force-vulkan "${arguments[@]}"
        else
            start -- -force-glcore "${arguments[@]}"
        fi
        wait_for "$dir/log.txt" "cube steps done"
        wait_for "$dir/log.txt" "crate rests 0.50"
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        placed=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Position: \([-0-9,]*\).*/\1/p; s/^ *Geometry: //p' | tr '\n' ' ')
        if [ "$shown" = 1280x720 ]; then
            [ "$placed" = "0,0 $shown " ] || fail "the window is at '$placed', not 0,0 $shown"
        else
            [ "${placed#* }" = "$shown " ] || fail "the window is not $shown: $placed"
        fi
        capture_until_match "lit-fullscreen-$shown" "$device"
        if [ "$shown" = "$size" ]; then
            expect_text "$dir/log.txt" "The full screen window is ${size%x*} x ${size#*x}, not the desktop's 1280 x 720: the picture fills the window"
        else
            expect_text "$dir/log.txt" "Using native desktop resolution 1280 x 720"
            expect_no_text "$dir/log.txt" "The full screen window is"
        fi
        expect_text "$dir/log.txt" "requesting fullscreen ${shown%x*} x ${shown#*x}"
        expect_no_text "$dir/log.txt" "Setting up downscaled viewport"
        for report in "ERROR: AddressSanitizer" "runtime error:" "Shader Unsupported" "Vulkan error" "Validation Error"; do
            expect_no_text "$dir/log.txt" "$report"
            expect_no_text "$dir/out.txt" "$report"
        done
        expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
        expect_status 0
    done
done
# A strip as wide as the display (1280 x 360) is a request for the desktop too: the
# window covers the display, and the size stored is the desktop's, so the next plain
# start opens the same.
make_case fullscreen-strip --renderers 17 --scene lit --product StripGame
for run in strip plain; do
    [ -n "$fullscreen_display" ] || break
    arguments=(-logfile "$dir/$run.txt")
    [ "$run" = plain ] || arguments+=(-screen-fullscreen 1 -screen-width 1280 -screen-height 360)
    start -- -force-glcore "${arguments[@]}"
    wait_for "$dir/$run.txt" "cube steps done"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    placed=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Position: \([-0-9,]*\).*/\1/p; s/^ *Geometry: //p' | tr '\n' ' ')
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$placed" = "0,0 1280x720 " ] || fail "the $run start's window is at '$placed', not 0,0 1280x720"
    expect_text "$dir/$run.txt" "requesting fullscreen 1280 x 720"
    expect_no_text "$dir/$run.txt" "The full screen window is"
    expect_status 0
done
expect_text "$dir/config/quarn3d/StripGame/prefs" '<pref name="Screenmanager Resolution Height" type="int">720</pref>'
export DISPLAY=$lane_display
kill "$fullscreen_xvfb" 2>/dev/null
wait "$fullscreen_xvfb" 2>/dev/null

fi
