# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# Particles on both devices: the fountain, the skinned emitter, the cone, the looks, the
# motion and the legacy effects.

if lane_takes; then
# The cube scene with --particle-system fountain: the camera's script steps at 50 frames
# a second, switches the inactive Fountain on at its second Update and 75 Updates later,
# once its first particles have risen and fallen back, stops the time, so the particles
# stand still in their arc (the crate's rest, 2 s of game time later, never comes). After "particle steps done" and the cube's own steps the window
# matches its golden image and not the plain cube's; SIGTERM ends it in order.
make_case particles-fountain --renderers 17 --scene cube --product CubeGame --particle-system fountain
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "particle steps done"
wait_for "$dir/log.txt" "cube steps done"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/particles-fountain.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the fountain changes nothing: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "particle steps done"
for report in "ERROR: AddressSanitizer" "runtime error:" "Unexpected Particle System vertex stream"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The particle fountain on the Vulkan device: the particle shader compiled from its GL text.
make_case vulkan-particles-fountain --renderers 21,17 --product CubeGame --scene cube --particle-system fountain
vulkan_start
vulkan_wait "particle steps done" "cube steps done"
vulkan_check particles-fountain

fi
if lane_takes; then
# The cube scene with --particle-system skinned: one burst of still particles placed
# inside the triangles of a skinned strip whose blend shape bends it into an arch, so
# they stand on the arch rather than on the flat strip. After the cube's steps and the
# crate's rest the window matches its golden image and not the plain cube's; SIGTERM
# ends it in order.
make_case particles-skinned --renderers 17 --scene cube --product CubeGame --particle-system skinned
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
capture_until_match particles-skinned CubeGame
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the particles change nothing: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "zero surface area" "Unexpected Particle System vertex stream"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The cube scene with --particle-system cone: the camera's script simulates the Cone
# 1.2 s from a restart with its Sparks and pauses both, checks the accessors' limits
# and emits 5 into the one-shot Puff, whose stop action calls its script once its
# particles are gone. After the calls' tally, "puff stopped", the cube's steps and the
# crate's rest the window matches its golden image and not the fountain's; SIGTERM
# ends it in order.
make_case particles-cone --renderers 17 --scene cube --product CubeGame --particle-system cone
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "particle steps done"
wait_for "$dir/log.txt" "puff stopped"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/particles-cone.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/particles-fountain.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the cone's window matches the fountain's: $(cat "$dir/match.txt")"
grep -qE "^particle calls [1-9][0-9]* passed, 0 failed" "$dir/log.txt" || fail "the particle calls did not all pass"
[ "$(grep -cx -- "puff stopped" "$dir/log.txt")" -eq 1 ] || fail "the puff's stop is not logged once"
for report in "ERROR: AddressSanitizer" "runtime error:" "particle call failed" "Sub-emitters must be children"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The cone emitter, its sub-emitters and the puff on the Vulkan device.
make_case vulkan-particles-cone --renderers 21,17 --product CubeGame --scene cube --particle-system cone
vulkan_start
vulkan_wait "particle steps done" "puff stopped" "cube steps done" "crate rests 0.50"
vulkan_check particles-cone

fi
if lane_takes; then
# The lit scene with --particle-system looks (the sun casting its hard shadows): the
# camera's script simulates the Shards (mesh particles of the cube, white to red and
# shrinking over their lifetime, sorted by depth) and the Sparks (billboards through a
# 2 x 2 sheet, with trails and red particle lights) 1.0 s from a restart, pauses both
# and checks the renderer, trail and lights calls. After the tally, the cube's steps and the crate's rest the window
# matches its golden image and not the lit cube's; the same without the lights does
# not match it either. SIGTERM ends each in order.
for variant in looks looks-unlit; do
    make_case "particles-$variant" --renderers 17 --scene lit --product CubeGame --particle-system "$variant"
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "particle steps done"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = looks ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/particles-looks.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/lit-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the looks change nothing: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/particles-looks.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the window without particle lights matches the lit one: $(cat "$dir/match.txt")"
    fi
    grep -qE "^particle looks [1-9][0-9]* passed, 0 failed" "$dir/log.txt" || fail "the particle looks did not all pass"
    for report in "ERROR: AddressSanitizer" "runtime error:" "particle look failed" "Unexpected Particle System vertex stream" \
        "Mesh particle system has too many vertices"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The particle looks over the lit scene on the Vulkan device.
make_case vulkan-particles-looks --renderers 21,17 --product CubeGame --scene lit --particle-system looks
vulkan_start
vulkan_wait "particle steps done" "cube steps done" "crate rests 0.50"
vulkan_check particles-looks

fi
if lane_takes; then
# The cube scene with --particle-system motion: the Jets' script simulates them 1.5 s
# from a restart (a force down, a speed limit, spin and noise; bouncing off the sample's
# ground in world collision, a trigger killing what enters the Gate), pauses them,
# checks their particles and the module calls, lets them play on counting the collisions
# reported to them, and pauses them again. After the tally, the cube's steps and the
# crate's rest the window matches its golden image and not the plain cube's; SIGTERM
# ends it in order.
make_case particles-motion --renderers 17 --scene cube --product CubeGame --particle-system motion
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "particle steps done"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/particles-motion.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the motion changes nothing: $(cat "$dir/match.txt")"
grep -qE "^particle collisions [1-9][0-9]*$" "$dir/log.txt" || fail "no particle collision reported"
grep -qE "^particle motion [1-9][0-9]* passed, 0 failed" "$dir/log.txt" || fail "the particle motion checks did not all pass"
for report in "ERROR: AddressSanitizer" "runtime error:" "particle motion failed" "Particle Velocity curves must all be in the same mode"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The particle motion on the Vulkan device.
make_case vulkan-particles-motion --renderers 21,17 --product CubeGame --scene cube --particle-system motion
vulkan_start
vulkan_wait "particle steps done" "cube steps done" "crate rests 0.50"
vulkan_check particles-motion

fi
if lane_takes; then
# The cube scene with the legacy effects: the sky's gradient over its floor, the lens
# flare of the light, and the inactive "Legacy Burst" the camera's script switches on,
# 60 particles of a one-shot ellipsoid emitter standing still once time stops. The
# window matches its golden image and not the plain cube's; SIGTERM ends it in order.
make_case legacy-effects --renderers 17 --scene cube --product CubeGame --sky --flare --legacy-particles
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "particle steps done"
wait_for "$dir/log.txt" "cube steps done"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/legacy-effects.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "the effects change nothing: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "Reading out of bounds particles"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The skybox, the lens flare and the legacy particles on the Vulkan device: their shaders
# compiled from their GL text (the sky at the far plane of the device's reversed depth).
make_case vulkan-legacy-effects --renderers 21,17 --product CubeGame --scene cube --sky --flare --legacy-particles
vulkan_start
vulkan_wait "particle steps done" "cube steps done"
vulkan_check legacy-effects

fi
