# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The cube scene's variations and the small games on both devices: command buffers, texture
# copies, the camera's rectangle, native input, screenshots, the UI, GUI, text and sprites
# scenes, the tilemap, grid, 2D physics and nav games, the animation and the skinned lines.

if lane_takes; then
# The cube scene with --camera-buffer: the Cube's script attaches a command buffer to the
# camera's after-opaque event that draws a second, smaller cube with the Cube's mesh and
# material; the window, captured from outside, matches its own golden image and not
# the single cube's. No unknown command is reported; it ends in order on SIGTERM.
make_case cube-command-buffer --renderers 17 --scene cube --product CubeGame --camera-buffer
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/cube-command-buffer.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the two-cube window matches the single cube's: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "camera buffer added"
expect_no_text "$dir/log.txt" "Unknown RenderingCommandBuffer command"
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The camera's command buffer on the Vulkan device.
make_case vulkan-cube-command-buffer --renderers 21,17 --product CubeGame --scene cube --camera-buffer
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check cube-command-buffer

fi
if lane_takes; then
# The camera's command buffer under the game's render pipeline (--pipeline
# --camera-buffer): the pipeline runs the camera's after-opaque buffers after the opaque
# renderers, so the second cube is drawn as under the built-in loop, on both devices.
make_case pipeline-command-buffer --renderers 17 --scene cube --product CubeGame --pipeline --camera-buffer
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
capture_until_match cube-command-buffer GL
expect_text "$dir/log.txt" "camera buffer added"
expect_text "$dir/log.txt" "fixture pipeline rendered 1 camera(s)"
expect_no_text "$dir/log.txt" "Unknown RenderingCommandBuffer command"
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0
make_case vulkan-pipeline-command-buffer --renderers 21,17 --product CubeGame --scene cube --pipeline --camera-buffer
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check cube-command-buffer

fi
if lane_takes; then
# The cube scene with --copy-texture on GL: the Cube's script copies the cube's checker
# on the device (Graphics.CopyTexture) into a magenta texture of its shape and gives
# the material the copy: the window is the single cube's golden image, as only a copy
# that reached the device draws it.
make_case copy-texture --renderers 17 --scene cube --product CubeGame --copy-texture
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "texture copied"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
capture_until_match unlit-cube CubeGame
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The same copy on the Vulkan device: OpenGL's golden image.
make_case vulkan-copy-texture --renderers 21,17 --product CubeGame --scene cube --copy-texture
vulkan_start
vulkan_wait "texture copied" "crate rests 0.50"
vulkan_check unlit-cube

fi
if lane_takes; then
# The cube scene with --camera-rect on GL: the camera draws into the middle half of the
# window, where it first clears its rectangle to its colour with the clear shader's quad
# (GL's own clear would reach beyond it). The window, captured from outside, matches the
# golden image of this project's own rendering (the cube within the clear colour's
# rectangle, black around it) and not the whole-window cube's; it ends in order on
# SIGTERM. (On Vulkan the swap chain's pixels outside every camera are left undefined:
# its case compares the camera's rectangle alone.)
make_case cube-camera-rect --renderers 17 --scene cube --product CubeGame --camera-rect 0.25,0.25,0.5,0.5
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/cube-camera-rect.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the rectangle's window matches the whole-window cube's: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The cube scene with --native-input: the native back ends feed the native input system,
# whose devices and records the sample's script logs. The mouse and the keyboard are
# described (devices 1 and 2); the script attaches an SDL virtual joystick (device 3,
# unrecognized: raw control indices) and sets axis 0, button 1 and the hat, then a virtual
# game controller (device 4). Typing "d" and a double click at (100, 50) give the key
# and text records, the button control, a click record of count 2 and the pointer at
# (100, 190) (y from the bottom). Once the crate rests the window shows the plain cube
# scene (unlit-cube.png).
make_case native-input --renderers 17 --scene cube --product CubeGame --native-input
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "native joysticks done"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
if [ -n "$window" ]; then
    xdotool windowfocus --sync "$window"
    xdotool type d
    wait_for "$dir/log.txt" "native KEYU device 2 value 100"
    # A double click: its first click is the button control, its second a click record.
    xdotool mousemove --window "$window" 100 50 click --repeat 2 1
    wait_for "$dir/log.txt" "native CLIK device 1 button 0 pressed 0 count 2"
else
    fail "no CubeGame window to type into"
fi
wait_for "$dir/log.txt" "crate rests 0.50"
capture_until_match unlit-cube CubeGame
for text in 'native device 1 {"interface":"SDL","type":"Mouse"' 'native device 2 {"interface":"SDL","type":"Keyboard"' \
    'native device 3 {"interface":"SDL","type":"Joystick","product":"Virtual Joystick"' \
    "Joystick 3 (Virtual Joystick) is unrecognized and will use raw control indices as reported by the driver" \
    "native GENR device 3 control 0 raw 16384 value 0.5" "native GENR device 3 control 3 raw 1 value 1" \
    "native GENR device 3 control 6 raw 1 value 1" "native GENR device 3 control 7 raw 0 value 0" \
    'native device 4 {"interface":"SDL","type":"Gamepad"' "native GENR device 4 control 6 raw 1 value 1" \
    "native GENR device 4 control 1 raw -32768 value -1" "native KEYD device 2 value 100" "native TEXT device 2 value 100" \
    "native PTRM device 1 position (100, 190)" "native GENR device 1 control 0 raw 1 value 1" "native GENR device 1 control 0 raw 0 value 0" \
    "native CLIK device 1 button 0 pressed 1 count 2"; do
    expect_text "$dir/log.txt" "$text"
done
for report in "ERROR: AddressSanitizer" "runtime error:" "Unable to find method"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The cube scene with --screenshot: after its last step the cube's script asks for a
# screenshot; the cube then holds still, so the PNG file (complete once the player has
# ended: the screen capture module waits for its writer) matches the window captured
# from outside under the golden-image rule.
make_case screenshot --renderers 17 --scene cube --product CubeGame --screenshot "$work/screenshot/shot.png"
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube screenshot asked for"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$work/screenshot/shot.png" >"$dir/match.txt" ||
    fail "the screenshot against the window: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "cube steps done"
expect_no_text "$dir/log.txt" "Failed to capture screen shot"
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The screenshot case on the Vulkan device: the PNG file holds what the window shows.
make_case vulkan-screenshot --renderers 21,17 --scene cube --product CubeGame --screenshot "$work/vulkan-screenshot/shot.png"
vulkan_start
vulkan_wait "cube screenshot asked for" "crate rests 0.50"
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no Vulkan window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$dir/shot.png" >"$dir/match.txt" ||
    fail "the screenshot against the window: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "Forcing GfxDevice: Vulkan"
expect_no_text "$dir/log.txt" "Failed to capture screen shot"
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The UI scene: the cube scene with an overlay canvas (a panel whose script steps its
# colour for ten Updates, a quad faded by its group, a "Score 10" label laid out by the
# text module's generator) and a world-space sign in front of the cube. Once the steps are done the window matches the golden image of this
# project's own rendering; the still panel's window does not. SIGTERM ends both in order.
for variant in moved still; do
    make_case "ui-$variant" --renderers 17 --scene ui --product CubeGame $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "ui steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = moved ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/ui-canvas.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/ui-canvas.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the still panel's window: $(cat "$dir/match.txt")"
    fi
    expect_text "$dir/log.txt" "ui steps done"
    for report in "ERROR: AddressSanitizer" "runtime error:" "NullReferenceException" "UIModule"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The UI scene on the Vulkan device: the canvases' and the label's shaders compiled from
# their GL text draw the moved panel's picture.
make_case vulkan-ui --renderers 21,17 --product CubeGame --scene ui
vulkan_start
vulkan_wait "ui steps done" "crate rests 0.50"
vulkan_check ui-canvas

fi
if lane_takes; then
# The GUI scene on the GL core device: the cube scene with a script whose OnGUI draws a
# box "Menu", a button "Start", a label "Score 0" and a toggle "Sound" with the default
# skin of the built-in resources, and beside them the style painter's rounded outline and
# its filled shape rounded at two corners, and a box cut to the layout area that holds it
# (on the unmended clip texture binding the whole box showed: 14,484 pixels). Once "gui ready" is logged (and the cube and the crate
# rest) xdotool clicks the button inside the window: the log then holds exactly one
# "gui button clicked", the label shows "Started" and the window matches the golden
# image of this project's own rendering; the window without the click does not. Both
# end in order on SIGTERM.
for variant in clicked plain; do
    make_case "gui-$variant" --renderers 17 --scene gui --product CubeGame
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "gui ready"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "no CubeGame window"
    if [ "$variant" = clicked ]; then
        xdotool mousemove --window "$window" 100 55 click 1
        wait_for "$dir/log.txt" "gui shows Started"
    fi
    xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = clicked ]; then
        [ "$(grep -c "gui button clicked" "$dir/log.txt")" = 1 ] || fail "not exactly one click logged"
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gui-menu.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        expect_no_text "$dir/log.txt" "gui button clicked"
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gui-menu.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the window without the click: $(cat "$dir/match.txt")"
    fi
    for report in "Failed to find default skin" "Couldn't load default font" "is missing!" "NullReferenceException" "name != m_OldBaseType" \
        "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The GUI scene on the Vulkan device: the rounded-rectangle and clip shaders compiled
# from their GL text, every texture they declare bound (the clip texture among them);
# the button clicked from outside as in the GL case, the same golden image.
make_case vulkan-gui --renderers 21,17 --scene gui --product CubeGame
vulkan_start
vulkan_wait "gui ready" "cube steps done" "crate rests 0.50"
[ -n "$window" ] || fail "no Vulkan window"
xdotool mousemove --window "$window" 100 55 click 1
wait_for "$dir/log.txt" "gui shows Started"
vulkan_check gui-menu
[ "$(grep -c "gui button clicked" "$dir/log.txt")" = 1 ] || fail "not exactly one click logged"

fi
if lane_takes; then
# The text scene on the GL core device: the cube scene's camera with a GUI layer, a
# TextMesh title on the built-in font and a pixel-correct GUIText score that a script
# counts up over ten Updates. Once "text steps done" is logged (and the crate rests)
# the window matches the golden image of this project's own rendering; the still
# variant (no score written, the cube unmoved) does not. Both end in order on SIGTERM.
for variant in moved still; do
    make_case "text-$variant" --renderers 17 --scene text --product CubeGame $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "text steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = moved ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/text-mesh.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/text-mesh.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the still text scene's window: $(cat "$dir/match.txt")"
    fi
    expect_text "$dir/log.txt" "text steps done"
    for report in "Couldn't load default font" "could not be loaded from the resource file!" "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The text scene on the Vulkan device: the font shader compiled from its GL text.
make_case vulkan-text --renderers 21,17 --product CubeGame --scene text
vulkan_start
vulkan_wait "text steps done" "crate rests 0.50"
vulkan_check text-mesh

fi
if lane_takes; then
# The sprites scene on the GL core device: an orthographic camera over sprite renderers
# of the checker (simple, tinted and flipped, sliced drawn wider, tiled 2.5 times), a
# sprite bound late to the atlas its script registers when the atlas manager asks, and
# two sprites under a sorting group that a third draws over. Once "sprites ready" is
# logged the window matches the golden image of this project's own rendering; without
# the sorting group the group's front sprite covers the third and the window does not
# match. Neither atlas warning is logged; both end in order on SIGTERM.
for variant in grouped ungrouped; do
    make_case "sprites-$variant" --renderers 17 --scene sprites --product SpriteGame $([ "$variant" = ungrouped ] && echo --no-sorting-group)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "sprites ready"
    window=$(xdotool search --name '^SpriteGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no SpriteGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = grouped ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/sprites.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/sprites.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the ungrouped sprites scene's window: $(cat "$dir/match.txt")"
    fi
    expect_text "$dir/log.txt" "sprites ready"
    for report in "matches more than one atlases" "wasn't listened to while" "Incomplete mesh data in Sprite" "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The sprites scene on the Vulkan device: the sprite shader compiled from its GL text.
# The "Between" sprite's edges lie on pixel centres: the rows they fill are GL's, so
# no pixel differs from the GL golden image.
make_case vulkan-sprites --renderers 21,17 --product CubeGame --scene sprites
vulkan_start
vulkan_wait "sprites ready"
vulkan_check sprites 8 0

fi
if lane_takes; then
# The tilemap game on the GL core device: a ball falls onto a tilemap's 24 x 3 ground
# cells (a grid collider cell each) and logs "OnCollisionEnter2D Tilemap", then rests
# on the ground's top (y 0, radius 0.5) within 0.02; its script sets one cell to the
# brick tile, which the C# tile draws, and logs "tilemap edited". The window captured
# after it matches the golden image of this project's own rendering (the edited cell
# shown) and the ball's orange disc is drawn where it rests (too small for the image's
# tolerance alone: redder than the background above it); nothing the player looks up
# at start is missing; SIGTERM ends it with 0.
# tilemap_ball: the rested ball's square of the 320 x 240 window against the background
# above it.
tilemap_ball() {
    "$capture_match" --redder "$dir/window.xwd" 156,109,164,117 156,80,164,88 >"$dir/ball.txt" ||
        fail "no ball drawn where it rests: $(cat "$dir/ball.txt")"
}
make_case tilemap -
"$fixture" tilemap --out "$dir" >/dev/null || fail "quarn-fixture tilemap"
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "tilemap edit"
window=$(xdotool search --name '^TilemapGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no TilemapGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/tilemap.png" >"$dir/match.txt" || fail "the window: $(cat "$dir/match.txt")"
tilemap_ball
expect_text "$dir/log.txt" "OnCollisionEnter2D Tilemap"
expect_text "$dir/log.txt" "tilemap edited"
awk '/^ball rests at / { y = $5; found = 1 } END { exit !(found && (y - 0.5) * (y - 0.5) <= 0.0004) }' "$dir/log.txt" ||
    fail "the ball did not rest on the ground: $(grep -F "ball rests at" "$dir/log.txt")"
for report in "Error running" "Unable to find" "could not be loaded from the resource file" "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The grid scene as the docs write it (the default devices, a window): its camera sees
# the 5 x 4 built-in cubes in the error shader's magenta; once the first frames are
# drawn the window matches the golden image, and the log holds no error line.
make_case grid --scene grid --product GridGame
start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "UnloadTime: "
window=$(xdotool search --name '^GridGame$' 2>/dev/null | head -n 1)
capture_until_match grid-cubes GridGame 40
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The 2D physics game as the docs write it (quarn-fixture physics2d --out DIR, the
# default devices, a window): the ball falls onto the ground and logs its one collision
# and its rest, and on a device that draws it does not quit; the window matches the
# golden image of the orange ball resting on the grass bar, the log holds no error line
# and SIGTERM ends it with 0.
make_case physics2d -
"$fixture" physics2d --out "$dir" >/dev/null || fail "quarn-fixture physics2d"
start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "ball rests at "
window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
capture_until_match physics2d-ball "2D physics"
expect_text "$dir/log.txt" "OnCollisionEnter2D ground"
expect_text "$dir/log.txt" "ball rests at 0.000 1.005"
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The nav scene without graphics: the Walker's agent, placed on the scene's nav mesh, is
# sent from (-10, 0, 0) to (10, 0, 0) and walks round the wall through its gap. Within
# 30 s it arrives within 0.05 of (10, 0) in x and z (y is the mesh's surface, one voxel
# above the floor's top), its logged positions cross x = 0 with z between 4 and 8, and
# its path is longer than the straight 20; SIGTERM ends it with 0.
make_case nav --scene nav --product NavGame
start -- -batchmode -nographics -logfile "$dir/log.txt"
grep -qE -m1 "walker (arrived|gave up)" < <(follow "$dir/log.txt")
grep -qF "walker arrived" "$dir/log.txt" || fail "the walker did not arrive within a minute of game time"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
awk '/walker arrived/ { dx = $3 - 10; dy = $4; dz = $5; found = 1 }
    END { exit !(found && dx * dx + dz * dz < 0.0025 && dy * dy < 0.01) }' "$dir/log.txt" ||
    fail "the walker arrived away from (10, 0, 0): $(grep -m1 'walker arrived' "$dir/log.txt")"
awk '/walker at/ { x = $3; z = $4; if (seen && px < 0 && x >= 0) { cz = pz + (z - pz) * (0 - px) / (x - px); crossed = cz > 4 && cz < 8 } px = x; pz = z; seen = 1 }
    END { exit !crossed }' "$dir/log.txt" || fail "the walker did not cross x = 0 through the gap"
awk '/walker path/ { exit !($3 > 20) } END { }' "$dir/log.txt" && expect_text "$dir/log.txt" "walker path " ||
    fail "the walker's path is not longer than 20: $(grep -m1 'walker path' "$dir/log.txt")"
for report in "Failed to create agent" "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The nav scene with --nav-obstacle: the carving box "Gate" closes the wall's gap, so the
# Walker goes over the OffMeshLink "Ladder" at z = -10: the log holds "gap carved", then
# "walker on link", then the arrival within 0.05 of (10, 0, 0), and the logged positions
# cross x = 0 with z within 1 of -10. It runs as the docs write it, on the default
# devices in a window: after the arrival the window, seen from above, matches the
# golden image of the walker at its goal right of the wall, the red gate in the wall's
# gap and the ladder's plank across the wall; the log holds no error line; SIGTERM ends
# it with 0.
make_case nav-obstacle --scene nav --product NavGame --nav-obstacle
start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
grep -qE -m1 "walker (arrived|gave up)" < <(follow "$dir/log.txt")
grep -qF "walker arrived" "$dir/log.txt" || fail "the walker did not arrive within a minute of game time"
window=$(xdotool search --name '^NavGame$' 2>/dev/null | head -n 1)
capture_until_match nav-gate NavGame
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
awk '/gap carved/ && !g { g = NR } /walker on link/ && !l { l = NR } /walker arrived/ && !a { a = NR }
    END { exit !(g && l && a && g < l && l < a) }' "$dir/log.txt" ||
    fail "not \"gap carved\", then \"walker on link\", then \"walker arrived\""
awk '/walker arrived/ { dx = $3 - 10; dz = $5; found = 1 } END { exit !(found && dx * dx + dz * dz < 0.0025) }' "$dir/log.txt" ||
    fail "the walker arrived away from (10, 0, 0): $(grep -m1 'walker arrived' "$dir/log.txt")"
awk '/walker at/ { x = $3; z = $4; if (seen && px < 0 && x >= 0) { cz = pz + (z - pz) * (0 - px) / (x - px); crossed = cz > -11 && cz < -9 } px = x; pz = z; seen = 1 }
    END { exit !crossed }' "$dir/log.txt" || fail "the walker did not cross x = 0 over the ladder"
for report in "Failed to create agent" "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The cube scene with --animation legacy: the cube's Animation plays the legacy clip
# Slide on awake; once its event has called SlideDone ("slide done") the window matches
# the golden image of this project's own rendering; with --still the clip holds the
# start pose (the event still fires) and the window does not match. The clip not marked
# legacy makes no state: the warning names the clip and the component, and the default
# clip is not found. Each ends in order on SIGTERM.
for variant in moved still; do
    make_case "animated-cube-$variant" --renderers 17 --scene cube --product CubeGame --animation legacy $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "slide done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = moved ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/animated-cube.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/animated-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the still clip's window: $(cat "$dir/match.txt")"
    fi
    [ "$(grep -cx -- "slide done" "$dir/log.txt")" -eq 1 ] || fail "the clip's event is not logged once"
    for report in "ERROR: AddressSanitizer" "runtime error:" "must be marked as Legacy"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done
# The cube scene with --animation animator: the cube's Animator plays CubeController,
# Rest for its second, then a 0.25 s transition to Turn (Slide's motion as a muscle
# clip), whose event at its end calls TurnDone ("turn done", once) and whose behaviour
# logs "entered Turn" (once) as the state is entered; three seconds in,
# the cube's script logs "animation settled" and the window matches the legacy clip's
# golden image, which shows the same end pose. With --still the transition never
# fires: neither line is logged, and the window does not match. The behaviour asset's
# stored fields are read (no root name it does not have is reported). Each ends in
# order on SIGTERM.
for variant in moved still; do
    make_case "animator-cube-$variant" --renderers 17 --scene cube --product CubeGame --animation animator $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "animation settled"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = moved ]; then
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/animated-cube.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
        [ "$(grep -cx -- "turn done" "$dir/log.txt")" -eq 1 ] || fail "the Turn clip's event is not logged once"
        [ "$(grep -cx -- "entered Turn" "$dir/log.txt")" -eq 1 ] || fail "the Turn state's behaviour does not log its entering once"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/animated-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the still controller's window: $(cat "$dir/match.txt")"
        expect_no_text "$dir/log.txt" "turn done"
        expect_no_text "$dir/log.txt" "entered Turn"
    fi
    for report in "ERROR: AddressSanitizer" "runtime error:" "you have used is not valid" "name != m_OldBaseType.Name()"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done
make_case animated-cube-unmarked --renderers 17 --scene cube --product CubeGame --animation legacy-unmarked
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "crate rests 0.50"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "The AnimationClip 'Slide' used by the Animation component 'Cube' must be marked as Legacy."
expect_text "$dir/log.txt" "Default clip could not be found in attached animations list."
expect_no_text "$dir/log.txt" "slide done"
expect_status 0

fi
if lane_takes; then
# The Animator on the Vulkan device.
make_case vulkan-animator-cube --renderers 21,17 --product CubeGame --scene cube --animation animator
vulkan_start
vulkan_wait "animation settled"
vulkan_check animated-cube

fi
if lane_takes; then
# The legacy animation on the Vulkan device.
make_case vulkan-animated-cube --renderers 21,17 --product CubeGame --scene cube --animation legacy
vulkan_start
vulkan_wait "slide done" "crate rests 0.50"
vulkan_check animated-cube

fi
if lane_takes; then
# The cube scene with --animation animator-invalid: CubeController's transition leads
# past its two states, so the player refuses the controller with the not-valid warning
# naming it; the cube's script still logs "animation settled" three seconds in, Turn is
# never reached, and SIGTERM ends it in order.
make_case animator-cube-invalid --renderers 17 --scene cube --product CubeGame --animation animator-invalid
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "animation settled"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "The Animator Controller (CubeController) you have used is not valid. Animations will not play"
expect_no_text "$dir/log.txt" "turn done"
expect_no_text "$dir/log.txt" "entered Turn"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0
fi
if lane_takes; then
# The cube scene with --animation trigger, without graphics: the cube's Animator plays
# CubeTrigger, whose Rest goes to Turn only on the trigger Go; the cube's script sets it
# half a second in, logs "state Turn" (once) once layer 0 is in Turn and then plays a
# state the controller does not have, which is reported. SIGTERM ends it in order.
make_case animator-trigger --renderers 17 --scene cube --product CubeGame --animation trigger
start -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "Animator.GotoState: State could not be found"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[ "$(grep -cx -- "state Turn" "$dir/log.txt")" -eq 1 ] || fail "reaching Turn is not logged once"
for report in "ERROR: AddressSanitizer" "runtime error:" "you have used is not valid"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The cube scene with --animation director: the cube's Animator has no controller; its
# PlayableDirector plays TurnAsset on awake, whose clip playable of Turn goes to the
# Animator through the animation output the director binds for the asset, held at the
# clip's end. At a second of director time the cube's script logs "director done"
# (once); once the crate rests too, the window matches the legacy clip's golden image,
# which shows the same end pose. With --still the director does not play: the script
# logs "director idle" after three seconds instead, and the window does not match. Each
# ends in order on SIGTERM.
for variant in moved still; do
    make_case "director-cube-$variant" --renderers 17 --scene cube --product CubeGame --animation director $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    if [ "$variant" = moved ]; then
        wait_for "$dir/log.txt" "director done"
    else
        wait_for "$dir/log.txt" "director idle"
    fi
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/animated-cube.png" >"$dir/match.txt"
    matched=$?
    if [ "$variant" = moved ]; then
        [ "$matched" -eq 0 ] || fail "the window: $(cat "$dir/match.txt")"
        [ "$(grep -cx -- "director done" "$dir/log.txt")" -eq 1 ] || fail "the director's second is not logged once"
        expect_no_text "$dir/log.txt" "director idle"
    else
        [ "$matched" -eq 1 ] || fail "the still director's window: $(cat "$dir/match.txt")"
        expect_no_text "$dir/log.txt" "director done"
    fi
    for report in "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_status 0
done

fi
if lane_takes; then
# The cube scene with --skinned-lines: a skinned arm whose elbow a script bends, a line,
# a trail behind an object a script moves and a billboard. Once the ten steps are done
# (the trail lives long enough that none of it expires) the window matches its own
# golden image and not the plain cube's; SIGTERM ends it in order.
make_case skinned-lines --renderers 17 --scene cube --product CubeGame --skinned-lines
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "skinned steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/skinned-lines.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the arm, the line, the trail and the billboard change nothing: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "skinned steps done"
expect_no_text "$dir/log.txt" "Skipped rendering frame"
for report in "ERROR: AddressSanitizer" "runtime error:" "Bone weights do not match bones."; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The skinned arm, the line, the trail and the billboard on the Vulkan device (skinned on
# the CPU).
make_case vulkan-skinned-lines --renderers 21,17 --product CubeGame --scene cube --skinned-lines
vulkan_start
vulkan_wait "skinned steps done" "crate rests 0.50"
vulkan_check skinned-lines

fi
if lane_takes; then
# The variations that came to draw with a camera on them, on the Vulkan device: the grid
# of built-in cubes, the playable graph's cube, the particles on the blend-shaped strip,
# the 2D ball and the walker at its gate, each against its GL case's golden image.
make_case vulkan-grid --renderers 21,17 --scene grid --product GridGame
vulkan_start
vulkan_wait "UnloadTime: "
vulkan_check grid-cubes 40
make_case vulkan-playables --renderers 21,17 --scene cube --product CubeGame --playables
vulkan_start
vulkan_wait "caught: " "cube steps done"
vulkan_check playables-cube
make_case vulkan-particles-skinned --renderers 21,17 --scene cube --product CubeGame --particle-system skinned
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check particles-skinned
make_case vulkan-physics2d -
"$fixture" physics2d --out "$dir" --renderers 21,17 >/dev/null || fail "quarn-fixture physics2d"
vulkan_start
vulkan_wait "ball rests at "
vulkan_check physics2d-ball
make_case vulkan-nav-obstacle --renderers 21,17 --scene nav --product NavGame --nav-obstacle
vulkan_start
vulkan_wait "walker arrived"
vulkan_check nav-gate
make_case vulkan-tilemap -
"$fixture" tilemap --out "$dir" --renderers 21,17 >/dev/null || fail "quarn-fixture tilemap"
vulkan_start
vulkan_wait "tilemap edited"
vulkan_check tilemap
# The rested ball drawn (as the GL case checks it).
"$capture_match" --redder "$dir/window.xwd" 156,109,164,117 156,80,164,88 >"$dir/ball.txt" ||
    fail "no ball drawn where it rests: $(cat "$dir/ball.txt")"
# The camera's rectangle alone: the swap chain's pixels around it are left undefined
# (whatever the image's memory held: black in clang's sanitized build, in GCC's the
# bytes AddressSanitizer fills the start of a new block with, grey 190).
make_case vulkan-cube-camera-rect --renderers 21,17 --scene cube --product CubeGame --camera-rect 0.25,0.25,0.5,0.5
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check cube-camera-rect "" "" 80,60,239,179
make_case vulkan-procedural-cube --renderers 21,17 --scene cube --product CubeGame --procedural
vulkan_start
vulkan_wait "procedural done" "cube steps done" "crate rests 0.50"
vulkan_check procedural-cube
make_case vulkan-xr-sky --renderers 21,17 --scene cube --product CubeGame --xr split --sky
vulkan_start -vrmode SPLIT -screen-width 640 -screen-height 360
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check xr-split-sky

fi
if lane_takes; then
# The same with the player setting gpuSkinning: the Vulkan device makes no skinning state
# of its own, so the arm is skinned on the CPU and no draw reads an unbound vertex buffer.
make_case vulkan-skinned-lines-gpu --renderers 21,17 --product CubeGame --scene cube --skinned-lines --gpu-skinning
vulkan_start
vulkan_wait "skinned steps done" "crate rests 0.50"
vulkan_check skinned-lines

fi
if lane_takes; then
# The same with the player setting gpuSkinning: the GL core device skins the arm with
# the built-in skinning compute shader (the driver is seen building a compute program
# that reads "g_mBones") and the window matches the CPU-skinned golden image.
make_case skinned-lines-gpu --renderers 17 --scene cube --product CubeGame --skinned-lines --gpu-skinning
mkdir -p "$dir/shaders"
start MESA_SHADER_CAPTURE_PATH="$dir/shaders" -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 \
    -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "skinned steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/skinned-lines.png" >"$dir/match.txt" ||
    fail "the GPU-skinned window: $(cat "$dir/match.txt")"
grep -qsF "g_mBones" /dev/null $(grep -lsF "[compute shader]" "$dir"/shaders/* 2>/dev/null) ||
    fail "no compute program reading g_mBones was built"
for report in "ERROR: AddressSanitizer" "runtime error:" "could not be loaded from the resource file!" \
    "Platform does not support compute shaders" "Unable to link compute shader"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
