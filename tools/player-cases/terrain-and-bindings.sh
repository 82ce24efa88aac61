# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The terrain scene and the bindings draw and cursor games on both devices.

if lane_takes; then
# The terrain scene on the GL core device: the cube over "Ground", a 65 x 65 hill whose
# grass and rock layers blend through its alphamap, drawn as stitched patches by the
# camera's terrain pass, with detail grass in front of the camera. Its frames are 1/5 s of
# game time each whatever they take, and the probe stops the time once the cube's steps
# are done and the crate rests: after "terrain steps done" the window
# matches its golden image, and the flat terrain's window does not; no terrain shader
# is missing, and each ends in order on SIGTERM. The scene's TerrainProbe script reads the
# active terrain's height under (0, 0, 10) (2.05 on the hill, 0 flat) and its tree count
# through the terrain module's script calls. With --trees the hill holds 24 trees of a
# mesh prototype and an LODGroup prototype under a WindZone, the far ones drawn as
# billboards from the imposter atlas: the window matches its own golden image, and the
# hill's window without trees does not.
for variant in hill flat trees; do
    options=
    [ "$variant" = flat ] && options=--terrain-flat
    [ "$variant" = trees ] && options=--trees
    make_case "terrain-$variant" --renderers 17 --scene terrain --product CubeGame $options
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    wait_for "$dir/log.txt" "terrain steps done"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = hill ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/terrain.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/terrain-trees.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the hill's window without trees matches the trees': $(cat "$dir/match.txt")"
    elif [ "$variant" = trees ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/terrain-trees.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/terrain.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the flat terrain's window matches the hill's: $(cat "$dir/match.txt")"
    fi
    expect_text "$dir/log.txt" "cube steps done"
    probe=$(grep -o "terrain height [-0-9.]* trees [0-9]*" "$dir/log.txt" | head -n 1)
    height=${probe#terrain height }
    height=${height%% *}
    [ -n "$probe" ] && awk -v h="$height" -v want="$([ "$variant" = flat ] && echo 0.00 || echo 2.05)" \
        'BEGIN { exit !(h > -2 && h < 4 && h == want) }' || fail "the terrain probe: ${probe:-no line}"
    expect_text "$dir/log.txt" "trees $([ "$variant" = trees ] && echo 24 || echo 0)"
    for report in "ERROR: AddressSanitizer" "runtime error:" "Unable to find shaders used for the terrain engine" \
        "must use the Nature/Soft Occlusion shader" "couldn't be instanced"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The terrain hill, and with --trees its trees and billboards, on the Vulkan device: the
# terrain, detail and tree shaders compiled from their GL text, the same stopped frame.
for variant in hill trees; do
    make_case "vulkan-terrain-$variant" --renderers 21,17 --scene terrain --product CubeGame $([ "$variant" = trees ] && echo --trees)
    vulkan_start
    vulkan_wait "cube steps done" "crate rests 0.50" "terrain steps done"
    vulkan_check "$([ "$variant" = trees ] && echo terrain-trees || echo terrain)"
done

fi
if lane_takes; then
# The core bindings' draw game on the GL core device: its script draws a mesh, a
# material and a texture it builds with Graphics.DrawMesh and a GL quad into a render
# texture, reads the pixels back, checks a command buffer, culling-group events and math
# values ("N passed, 0 failed"), then shows the render texture until SIGTERM ends it in
# order. The window, captured from outside, matches its golden image.
make_case bindings-draw -
"$fixture" bindings --out "$dir" --draw --renderers 17 >/dev/null || fail "quarn-fixture bindings --draw"
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "draw shown"
window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no window of the draw game to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/bindings-draw.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
grep -qE "^[1-9][0-9]* passed, 0 failed$" "$dir/log.txt" || fail "the draw checks did not all pass"
for report in "ERROR: AddressSanitizer" "runtime error:" "FAILED: "; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The core bindings' draw game on the Vulkan device: its clears (an empty one among
# them) stay inside their targets, and the window matches the GL case's golden image.
make_case vulkan-bindings-draw -
"$fixture" bindings --out "$dir" --draw --renderers 21,17 >/dev/null || fail "quarn-fixture bindings --draw"
vulkan_start
vulkan_wait "draw shown"
vulkan_check bindings-draw
grep -qE "^[1-9][0-9]* passed, 0 failed$" "$dir/log.txt" || fail "the draw checks did not all pass"
expect_no_text "$dir/log.txt" "FAILED: "

fi
if lane_takes; then
# The cursor game on the GL core device: its script sets a 16 x 16 orange software
# cursor with the hot spot (4, 2) over a black screen. Once the mouse is moved into the
# window from outside (100, 80 from its top-left corner), the window, captured from
# outside, shows exactly that image with its top-left corner 4 pixels left of and 2
# above the mouse. cursor_box <capture>: the count of orange pixels and their bounding
# box (left top right bottom, rows from the top).
cursor_box() {
    perl -e '
local $/; my $d = <STDIN>;
my ($size, $w, $h, $order, $bpp, $line, $rm, $gm, $bm, $colors) = (unpack("N25", $d))[0, 4, 5, 7, 11, 12, 14, 15, 16, 19];
$bpp == 32 or do { print "0 -1 -1 -1 -1\n"; exit };
my @shift = map { my $s = 0; $s++ while $s < 32 && (($_ >> $s) & 1) == 0; $s } ($rm, $gm, $bm);
my ($count, $left, $top, $right, $bottom) = (0, $w, $h, -1, -1);
for my $y (0 .. $h - 1) {
    my $x = 0;
    for my $p (unpack($order ? "N*" : "V*", substr($d, $size + $colors * 12 + $y * $line, $w * 4))) {
        my ($r, $g, $b) = (($p & $rm) >> $shift[0], ($p & $gm) >> $shift[1], ($p & $bm) >> $shift[2]);
        if ($r > 200 && $g > 90 && $g < 170 && $b < 60) {
            $count++;
            $left = $x if $x < $left;
            $right = $x if $x > $right;
            $top = $y if $y < $top;
            $bottom = $y if $y > $bottom;
        }
        $x++;
    }
}
print "$count $left $top $right $bottom\n";
' < "$1"
}
make_case software-cursor -
"$fixture" bindings --out "$dir" --cursor --renderers 17 >/dev/null || fail "quarn-fixture bindings --cursor"
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cursor set"
window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$window" ] && xdotool mousemove --window "$window" 100 80 || fail "no window of the cursor game to move the mouse into"
wait_for "$dir/log.txt" "cursor shown"
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no window of the cursor game to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "cursor at 100,160"
read -r count left top right bottom < <(cursor_box "$dir/window.xwd")
[ "$count $left $top $right $bottom" = "256 96 78 111 93" ] ||
    fail "the cursor's pixels: $count from ($left, $top) to ($right, $bottom), expected 256 from (96, 78) to (111, 93)"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
