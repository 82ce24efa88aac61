# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# Start-up failures and their exit codes: no data folder, a dangling link, no runtime,
# broken managers, build settings and preload data, no usable device.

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
