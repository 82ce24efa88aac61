# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# Start-up failures and their exit codes: no data folder, a dangling link, no runtime,
# broken managers, build settings and preload data, no usable device, no display, no
# core library of the runtime, a game folder path too long, no built-in resources.

if lane_takes; then
# | fixture | arguments | environment | file | texts | status |
make_case alone -
run -- -nographics
expect_text "$dir/out.txt" "There is no data folder"
expect_status 1

fi
if lane_takes; then
make_case dangling
ln -s /nonexistent/QuarnPlayer "$dir/link"
launcher=(bash -c 'exec -a "$0" "$1" "${@:2}"' "$dir/link" "$dir/QuarnPlayer")
run -- -nographics
launcher=()
expect_text "$dir/out.txt" "No path found"
expect_status 1

fi
if lane_takes; then
make_case noshim --no-shim
run -- -nographics
expect_text "$dir/out.txt" "Failed to load mono"
expect_status 1

fi
if lane_takes; then
make_case randommanagers --random-managers
run -- -nographics
expect_text "$dir/out.txt" "PlayerInitEngineNoGraphics settings: "
expect_text "$dir/out.txt" "Failed to load PlayerSettings (internal index #0)."
expect_status 1

fi
if lane_takes; then
make_case nobuildsettings --no-build-settings
run -- -nographics
expect_text "$dir/out.txt" "Failed to load BuildSettings (internal index #10)."
expect_status 1

fi
if lane_takes; then
make_case oldbuild --build-version 4.6.1f1
run -- -nographics
expect_text "$dir/out.txt" "Incompatible build settings."
expect_status 1

fi
if lane_takes; then
make_case nopreloaddata --no-preload-data
run -- -nographics -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "PreloadData is missing. It should always be there."
expect_status 1

fi
if lane_takes; then
make_case vulkanonly --renderers 21
run VK_ICD_FILENAMES=/nonexistent -- -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "No supported renderers found, exiting"
expect_status 1

fi
if lane_takes; then
make_case forcevulkan
run VK_ICD_FILENAMES=/nonexistent -- -force-vulkan -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Vulkan detection: 0"
expect_text "$dir/log.txt" "Forced renderer 21 is not supported, exiting"
expect_status 1

fi
if lane_takes; then
# No display to show the game on, outside batch mode: DISPLAY unset, or naming a
# display whose server is gone (SDL would go on to its offscreen driver and the game
# play unseen). The log says why and the player ends with status 1; with -batchmode or
# -nographics it plays. tools/run-player.sh's test of a display tells both from the
# display of these cases.
stale_display=:$((4000 + RANDOM % 1000))
while [ -e "/tmp/.X11-unix/X${stale_display#:}" ]; do stale_display=:$((${stale_display#:} + 1)); done
for display in unset:'' stale:"$stale_display"; do
    make_case "nodisplay-${display%%:*}" --renderers 17,4
    start DISPLAY="${display#*:}" -- -logfile "$dir/log.txt"
    # Ends by itself; one that plays on is stopped once its game runs.
    wait_for "$dir/log.txt" "cube started"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ -z "${display#*:}" ]; then
        expect_text "$dir/log.txt" "There is no display to show the game on: DISPLAY is not set"
    else
        expect_text "$dir/log.txt" "There is no display to show the game on: the display '${display#*:}' (DISPLAY) does not answer"
    fi
    expect_text "$dir/log.txt" "No game window could be made, exiting"
    expect_no_text "$dir/log.txt" "cube steps done"
    expect_status 1
done
make_case nodisplay-nographics --renderers 17,4
start DISPLAY="$stale_display" -- -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "cube steps done"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "cube steps done"
expect_no_text "$dir/log.txt" "No game window could be made"
expect_status 0
# shellcheck source=tools/lib/display.sh
. "$root/tools/lib/display.sh"
display_answers || fail "the cases' own display $DISPLAY is taken for one that does not answer"
! DISPLAY="$stale_display" WAYLAND_DISPLAY= XDG_RUNTIME_DIR= display_answers || fail "the stale display $stale_display is taken for one that answers"
! DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR= display_answers || fail "no display is taken for one that answers"

fi
if lane_takes; then
# The managed runtime's core library missing (no Managed folder) or cut short: the log
# says the runtime cannot start and why, and the player ends with status 1 (the runtime
# itself would end the process with its own two lines on standard output alone).
make_case nomanaged --renderers 4
rm -rf "$dir/QuarnPlayer_Data/Managed"
run -- -nographics -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "The scripting runtime cannot start: there is no mscorlib.dll in $dir/QuarnPlayer_Data/Managed (the folder is missing)"
expect_text "$dir/log.txt" "Failed to load mono"
expect_status 1
make_case cutmscorlib --renderers 4
truncate -s 20000 "$dir/QuarnPlayer_Data/Managed/mscorlib.dll"
run -- -nographics -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "The scripting runtime cannot start: $dir/QuarnPlayer_Data/Managed/mscorlib.dll is cut short or damaged (20000 bytes"
expect_text "$dir/log.txt" "Failed to load mono"
expect_status 1

fi
if lane_takes; then
# A game folder whose path is past what a path may hold (1,039 characters): with its data
# folder's files past it, and with only the runtime's library past it. The log says the
# path is too long, naming it, and the player ends with status 1.
for length in 1030 1000; do
    make_case "longpath-$length" --renderers 4
    long=$dir
    while [ ${#long} -lt "$length" ]; do long=$long/folder-of-a-deep-tree-of-folders; done
    long=${long:0:$length}
    mkdir -p "$long"
    mv "$dir/QuarnPlayer" "$dir/QuarnPlayer_Data" "$long/"
    launcher=("$long/QuarnPlayer")
    run -- -nographics -logfile "$dir/log.txt"
    launcher=()
    expect_text "$dir/log.txt" "The game's folder path is too long: $long/QuarnPlayer"
    expect_text "$dir/log.txt" "characters, where a path may have at most 1039"
    expect_status 1
done

fi
if lane_takes; then
# Without the built-in resources file (its shaders, meshes and textures) the game cannot
# be drawn: the start fails naming the file, status 1.
make_case nobuiltinresources --renderers 17,4
rm -f "$dir/QuarnPlayer_Data/Resources/quarn default resources"
run -- -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "The built-in resources file $dir/QuarnPlayer_Data/Resources/quarn default resources is missing: the game cannot start without it"
expect_no_text "$dir/log.txt" "could not be loaded from the resource file!"
expect_status 1

fi
