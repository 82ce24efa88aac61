# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The OpenGL core device: context versions and threading, the cube and its variations, the
# render pipeline, the device chosen by the window and cut games.

if lane_takes; then
# The player opens its own GL core device on the display, at the driver's highest core
# version (MESA_GL_VERSION_OVERRIDE caps it), and ends in order on SIGTERM once the
# device exists. Below 3.2 no context can be made: the forced renderer ends the player.
for version in "" 3.3; do
    make_case "glcore$version" --renderers 17
    start ${version:+MESA_GL_VERSION_OVERRIDE=$version} -- -force-glcore -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "OPENGL LOG:"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" "New context 0x"
    expect_text "$dir/log.txt" "OPENGL LOG: Creating OpenGL ${version:-4.5} graphics device ; Context level  <OpenGL ${version:-4.5}>"
    expect_status 0
done
make_case glcore3.1 --renderers 17
start MESA_GL_VERSION_OVERRIDE=3.1 -- -force-glcore -logfile "$dir/log.txt"
wait "$pid"
status=$?
expect_text "$dir/log.txt" "Failed to create valid graphics context: please ensure you meet the minimum requirements"
expect_text "$dir/log.txt" "E.g. OpenGL core profile 3.2 or later for OpenGL Core renderer"
expect_text "$dir/log.txt" "Forced renderer 17 is not supported, exiting"
expect_status 1

fi
if lane_takes; then
# A new user's first start (a fresh HOME as well) on the GL core device, in the
# threaded (default), single-threaded client and direct modes: full screen below the
# desktop's size (without a window manager the window keeps that size, and the picture
# is drawn at it: no downscaled target), the same size windowed, 1280 x 720 and the size
# the player picks. Each plays three frames (the first presents have run: in the
# threaded mode a frame waits for the present before it) and ends in order on SIGTERM.
gl_sizes=("small:-screen-width 640 -screen-height 360" "smallwindowed:-screen-width 640 -screen-height 360 -screen-fullscreen 0"
    "720:-screen-width 1280 -screen-height 720" "nosize:")
for threading in "" -force-gfx-st -force-gfx-direct; do
    for entry in "${gl_sizes[@]}"; do
        read -ra size <<<"${entry#*:}"
        make_case "glcore${threading:--force-gfx-mt}-${entry%%:*}" --renderers 17 --counting-core
        mkdir -p "$dir/home"
        start HOME="$dir/home" QUARN_FRAME_COUNTS="$dir/counts.txt" -- -force-glcore $threading "${size[@]}" -logfile "$dir/log.txt"
        awk '$0 == "frame" && ++n == 3 { exit }' < <(follow "$dir/counts.txt")
        kill -TERM "$pid" 2>/dev/null
        wait "$pid"
        status=$?
        frames=$(grep -cx frame "$dir/counts.txt" 2>/dev/null)
        [ "${frames:-0}" -ge 3 ] || fail "${frames:-0} frames, expected at least 3"
        expect_text "$dir/log.txt" "New context 0x"
        expect_text "$dir/log.txt" "OPENGL LOG: Creating OpenGL 4.5 graphics device"
        case $threading in
            "") expect_text "$dir/log.txt" "GfxDevice: creating device client; threaded=1" ;;
            -force-gfx-st) expect_text "$dir/log.txt" "GfxDevice: creating device client; threaded=0" ;;
            *) expect_no_text "$dir/log.txt" "GfxDevice: creating device client" ;;
        esac
        case ${entry%%:*} in
            small)
                expect_text "$dir/log.txt" "The full screen window is 640 x 360, not the desktop's 1920 x 1080"
                expect_no_text "$dir/log.txt" "Setting up downscaled viewport"
                ;;
            smallwindowed) expect_no_text "$dir/log.txt" "Setting up downscaled viewport" ;;
        esac
        # The sample ships the built-in resources (the error shader among them).
        for report in "Receiving unhandled NULL exception" "ERROR: AddressSanitizer" "runtime error:" \
            "could not be loaded from the resource file!"; do
            expect_no_text "$dir/out.txt" "$report"
            expect_no_text "$dir/log.txt" "$report"
        done
        expect_status 0
    done
done

fi
if lane_takes; then
# The cube scene on the GL core device, its window captured from outside: once the
# cube's ten steps are done (and the crate, later, rests, having logged its landing on
# the ground once) the window matches the
# golden image of this project's own rendering (QUARN_REGENERATE_GOLDEN_IMAGES=1
# rewrites it); the still cube's window does not. Both end in order on SIGTERM.
for variant in moved still; do
    make_case "cube-$variant" --renderers 17 --scene cube --product CubeGame $([ "$variant" = still ] && echo --still)
    start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$variant" = moved ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
    else
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt"
        [ $? -eq 1 ] || fail "the still cube's window: $(cat "$dir/match.txt")"
    fi
    expect_text "$dir/log.txt" "cube steps done"
    [ "$(grep -cx -- "OnCollisionEnter Ground" "$dir/log.txt")" -eq 1 ] || fail "the crate's landing is not logged once"
    expect_no_text "$dir/log.txt" "Skipped rendering frame"
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The cube scene with --procedural: the cube's material is a procedural one, generated
# at load and cached in the download cache, whose checker the cube's script changes once
# before it logs "procedural cached yes" (its isCachedDataAvailable) and "procedural
# done". Three runs share one cache folder: the first
# computes and writes one "%u.cache" file per output, beginning with the magic
# 0xF0000D01 and as long as its compressed size + 20; the second reads it and leaves it
# as it was (bytes and modification time); both windows, captured from outside, match
# procedural-cube.png. The file cut by one byte makes the third run compute again and
# rewrite it whole. Each run ends in order on SIGTERM.
make_case procedural-cube --renderers 17 --scene cube --product CubeGame --procedural
procedural_cache=$dir/cache
procedural_run() {
    rm -f "$dir/log.txt"
    start XDG_CACHE_HOME="$procedural_cache" -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "procedural done"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for "$dir/log.txt" "crate rests 0.50"
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window-$1.xwd" || fail "run $1: no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" "procedural done"
    expect_text "$dir/log.txt" "procedural cached yes"
    for report in "ERROR: AddressSanitizer" "runtime error:" "Failed to" "Substance"; do
        expect_no_text "$dir/log.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
    cp "$dir/log.txt" "$dir/log-$1.txt"
}
procedural_file() {
    mapfile -t files < <(find "$procedural_cache" -name '*.cache' 2>/dev/null)
    [ "${#files[@]}" -eq 1 ] || { fail "run $1: ${#files[@]} cache files, expected 1"; return 1; }
    file=${files[0]}
    [ "$(od -An -tx4 -N4 "$file" | tr -d ' ')" = f0000d01 ] || fail "run $1: $file does not begin with the magic"
    [ "$(stat -c %s "$file")" -eq $(($(od -An -tu4 -j12 -N4 "$file" | tr -d ' ') + 20)) ] ||
        fail "run $1: $file is not its compressed size + 20 bytes long"
}
procedural_run 1
if procedural_file 1; then
    first=$(sha256sum <"$file")
    before=$(stat -c '%s %Y' "$file")
    procedural_run 2
    [ "$(sha256sum <"$file") $(stat -c '%s %Y' "$file")" = "$first $before" ] || fail "the second run changed $file"
    for run in 1 2; do
        "$capture_match" "$dir/window-$run.xwd" "$root/tools/quarn-fixture/golden/procedural-cube.png" >"$dir/match.txt" ||
            fail "run $run's window: $(cat "$dir/match.txt")"
    done
    truncate -s -1 "$file"
    procedural_run 3
    procedural_file 3 && [ "$(sha256sum <"$file")" = "$first" ] || fail "the third run did not rewrite the cut file whole"
fi

fi
if lane_takes; then
# The cube scene with --pipeline: the graphics settings name the game's render pipeline
# asset, whose C# pipeline culls the camera, sets it up, clears with a command buffer,
# draws the opaque renderers with their unlit pass and submits; the window, captured
# from outside, matches the built-in loop's unlit-cube.png. No unknown command is
# reported, nor a stored root name the asset's type does not have; it ends in order on
# SIGTERM.
make_case pipeline-cube --renderers 17 --scene cube --product CubeGame --pipeline
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
wait_for "$dir/log.txt" "crate rests 0.50"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/unlit-cube.png" >"$dir/match.txt" ||
    fail "the window: $(cat "$dir/match.txt")"
expect_text "$dir/log.txt" "fixture pipeline rendered 1 camera(s)"
for report in "Unknown RenderLoop command" "Unknown RenderingCommandBuffer command" "name != m_OldBaseType.Name()" "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# The scriptable render pipeline's cube on the Vulkan device.
make_case vulkan-pipeline-cube --renderers 21,17 --product CubeGame --scene cube --pipeline
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check unlit-cube

fi
if lane_takes; then
# The cube scene in a window: a game whose only renderer is the null device says once
# in its log that nothing is drawn into the window; one listing OpenGL core first draws
# and says nothing of it, and neither does the null-device game without a window.
for variant in null:4 glcore:17,4; do
    make_case "window-device-${variant%%:*}" --renderers "${variant#*:}" --scene cube --product CubeGame
    start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    lines=$(grep -c "draws nothing into the window" "$dir/log.txt")
    [ "$lines" -eq "$([ "${variant%%:*}" = null ] && echo 1 || echo 0)" ] || fail "$lines lines say that the device draws nothing"
    [ "${variant%%:*}" = null ] && expect_text "$dir/log.txt" "GfxDevice: Null draws nothing into the window"
    expect_status 0
    if [ "${variant%%:*}" = null ]; then
        output=out-nographics.txt start -- -nographics -logfile "$dir/log-nographics.txt"
        wait_for "$dir/log-nographics.txt" "cube steps done"
        kill -TERM "$pid" 2>/dev/null
        wait "$pid"
        status=$?
        expect_text "$dir/log-nographics.txt" "cube steps done"
        expect_no_text "$dir/log-nographics.txt" "draws nothing into the window"
        expect_status 0
    fi
done

fi
if lane_takes; then
# A data folder whose shared assets or first scene is cut in half: the file is refused
# with the corrupted-file message naming it, and the scene says what it could not load
# (its shared assets, or itself); the player goes on and ends in order on SIGTERM.
for cut in sharedassets0.assets:"The scene 'level0' could not load its shared assets: Failed to load 'sharedassets0.assets' because the file ends before its stated size." \
    level0:"Failed to load 'level0' because the file ends before its stated size."; do
    name=${cut%%:*}
    make_case "cut-$name" --renderers 4 --scene cube --product CubeGame
    file=$dir/QuarnPlayer_Data/$name
    size=$(stat -c %s "$file")
    truncate -s $((size / 2)) "$file"
    start -- -batchmode -nographics -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "UnloadTime: "
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$(grep -cxF -- "The file '$file' is corrupted! Remove it and launch quarn again!" "$dir/log.txt")" -eq 1 ] ||
        fail "the cut $name is not refused once by name"
    expect_text "$dir/log.txt" "[The file has $((size / 2)) bytes; its header states $size]"
    expect_text "$dir/log.txt" "${cut#*:}"
    expect_no_text "$dir/log.txt" "Unknown error occurred"
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_status 0
done

fi
if lane_takes; then
# A whole scene file of another game (the scripts game's) in the sample's place: its
# behaviours' data do not fit this game's scripts, which the log says, naming the file,
# instead of calling it corrupted; the player goes on and ends in order on SIGTERM.
make_case otherscene --renderers 4
"$fixture" scripts --out "$dir/other" >/dev/null || fail "quarn-fixture scripts"
cp "$dir/other/QuarnPlayer_Data/level0" "$dir/QuarnPlayer_Data/level0"
start -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "UnloadTime: "
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "The file '$dir/QuarnPlayer_Data/level0' does not fit this game: an object's data ends before the fields this game reads from it"
expect_no_text "$dir/log.txt" "is corrupted! Remove it and launch quarn again!"
expect_status 0

fi
