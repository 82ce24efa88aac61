# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# XR: the mock head-mounted display split into two eyes, with the sky, and its script calls
# on both devices.

if lane_takes; then
# The mock head-mounted display: the build enables "split" and -vrmode asks for SPLIT, so
# the device created before the graphics device is loaded again from the list before the
# first scene (the names differ in case) and the success line names it as requested. The
# cube's script runs its steps. Once the crate rests, the window, captured from outside,
# holds both eyes' views of the cube side by side (the device's mirror of its eye
# textures) and matches its golden image, not the single cube's; the mock's occlusion
# mesh hides the eyes' inner corners the lenses never show, black wedges at the top and
# bottom between the eyes (too small for the image's tolerance alone: the top one is
# darker than the clear colour beside it). No sanitizer report; it ends in order on
# SIGTERM.
make_case xr-split --renderers 17 --scene cube --product CubeGame --xr split
start -- -force-glcore -vrmode SPLIT -screen-width 640 -screen-height 360 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "[VRDevice] Successfully created device SPLIT."
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/xr-split-cube.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "against the single cube's unlit-cube.png: $(cat "$dir/match.txt")"
"$capture_match" --darker "$dir/window.xwd" 316,0,324,4 100,0,108,4 >"$dir/wedge.txt" ||
    fail "no occlusion wedge between the eyes: $(cat "$dir/wedge.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The mock head-mounted display with the render settings' sky: the running headset takes
# the far plane at infinity, so each eye's sky is drawn there with the eye's own
# projection rather than as geometry inside the far plane. Once the crate rests the
# window, captured from outside, holds both eyes' cube over the sky's faces and matches
# its golden image, not the sky-less eyes'. No sanitizer report; it ends in order on
# SIGTERM.
make_case xr-sky --renderers 17 --scene cube --product CubeGame --xr split --sky
start -- -force-glcore -vrmode SPLIT -screen-width 640 -screen-height 360 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
capture_until_match xr-split-sky CubeGame
expect_text "$dir/log.txt" "[VRDevice] Successfully created device SPLIT."
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/xr-split-cube.png" >"$dir/match.txt"
[ $? -eq 1 ] || fail "against the sky-less eyes' xr-split-cube.png: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The XR sample's script calls: the Cube's "XRChecks" reads the loaded mock device from
# scripts (its name, eye texture size and render scale under both names, node states,
# user presence, statistics, boundary) and logs every check passed; it ends in order on
# SIGTERM.
make_case xr-script-calls --renderers 17 --scene cube --product CubeGame --xr split
start -- -force-glcore -vrmode SPLIT -screen-width 640 -screen-height 360 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "xr checks: "
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" " 0 failed"
expect_no_text "$dir/log.txt" "FAILED: "
for report in "ERROR: AddressSanitizer" "runtime error:" "Unable to find"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The XR sample on the Vulkan device (lavapipe with the validation layer): the mock's eye
# textures are made, drawn, handed to the device and mirrored on Vulkan; the script's
# checks pass, the window, captured from outside, matches the GL run's golden image of
# both eyes, no layer or sanitizer report appears and it ends in order on SIGTERM.
make_case xr-vulkan-script-calls --renderers 21,17 --scene cube --product CubeGame --xr split
start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
    XDG_CACHE_HOME="$dir/cache" -- -force-vulkan -vrmode SPLIT -screen-width 640 -screen-height 360 -screen-fullscreen 0 \
    -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "xr checks: "
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "[VRDevice] Successfully created device SPLIT."
expect_text "$dir/log.txt" " 0 failed"
QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/xr-split-cube.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
for report in "ERROR: AddressSanitizer" "runtime error:" "Validation Error" "Vulkan error"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
