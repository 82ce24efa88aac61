#!/usr/bin/env bash
# Starts copies of the player beside the sample game and its variations and checks
# what each prints and how it ends. Usage: tools/test-player.sh [build folder]
# (default build/dev). Runs on the X display of $DISPLAY when there is one; else it
# starts its own Xvfb and stops it again. QUARN_PLAYER_LANES=N runs the cases in N lanes
# side by side (see "Lanes" below); QUARN_PLAYER_CASES=<regex> only some of them (see
# lane_takes).
#
# Each case gets a fresh XDG_CONFIG_HOME and its own folder with the player beside the
# fixture: a hard link where the case folders share the build's file system (they live
# in the build folder for that), a copy otherwise. A copy of a sanitizer build per case
# would take gigabytes over the whole run. A player that starts up is sent SIGTERM once it has printed
# "Found path: " (SDL turns the signal into a quit request, so it ends in order).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
player=$build/QuarnPlayer
fixture=$build/tools/quarn-fixture/quarn-fixture
capture_match=$build/tools/quarn-fixture/capture-match
[ -x "$player" ] && [ -x "$fixture" ] || { echo "build QuarnPlayer and quarn-fixture in $build first"; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}

# Lanes: without a display of the caller's, the cases run in $QUARN_PLAYER_LANES copies
# of this script side by side (default one per four cores, at most four; 1 runs them
# all here, one after the other), each with an X server of its own. Every copy walks the
# groups of cases (the "if lane_takes" blocks below) in order and runs each group it
# claims first, so the lanes stay busy until the last group. Groups marked "alone" run
# before the lanes start, with nothing else drawing: the splash case must capture the
# splash while the first scene loads behind it, and it missed it once with other
# players drawing at the same time. A group keeps what its cases share (a helper
# function, a variable), so a case that uses another's must join its group.
# case_mean <times files...>: the mean wall time of a case in the files' "<seconds> <case>"
# lines (what one more case costs a lane).
case_mean() {
    cat "$@" 2>/dev/null | awk 'NF { s += $1; n++ } END { printf "%.1f", n ? s / n : 0 }'
}

lanes=${QUARN_PLAYER_LANES:-$(($(nproc) / 4))}
[ "$lanes" -le 4 ] || lanes=4
if [ -z "${QUARN_PLAYER_LANE:-}" ] && [ "$lanes" -gt 1 ] && [ -z "${DISPLAY:-}" ]; then
    lanes_dir=$(mktemp -d "$build/player-lanes.XXXXXX")
    trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$lanes_dir"' EXIT
    export QUARN_PLAYER_CLAIMS=$lanes_dir/claims QUARN_PLAYER_REPORTS=$lanes_dir
    mkdir "$QUARN_PLAYER_CLAIMS"
    QUARN_PLAYER_LANE=alone "${BASH_SOURCE[0]}" "$build" 2>&1 | sed 's/^/[alone] /'
    for ((lane = 1; lane <= lanes; lane++)); do
        QUARN_PLAYER_LANE=$lane "${BASH_SOURCE[0]}" "$build" >"$lanes_dir/lane-$lane.txt" 2>&1 &
    done
    # Each lane's output once it ends, the first to end first.
    for ((ended = 0; ended < lanes; ended++)); do
        wait -n || true
        for ((lane = 1; lane <= lanes; lane++)); do
            if [ -f "$lanes_dir/lane-$lane.summary" ] && [ ! -f "$lanes_dir/lane-$lane.shown" ]; then
                sed "s/^/[lane $lane] /" "$lanes_dir/lane-$lane.txt"
                : >"$lanes_dir/lane-$lane.shown"
            fi
        done
    done
    cases=0
    failures=0
    for lane in alone $(seq 1 "$lanes"); do
        summary=$lanes_dir/lane-$lane.summary
        [ "$lane" != alone ] || summary=$lanes_dir/alone.summary
        if [ -f "$summary" ]; then
            read -r lane_cases lane_failures <"$summary"
            cases=$((cases + lane_cases))
            failures=$((failures + lane_failures))
        else
            [ ! -f "$lanes_dir/lane-$lane.txt" ] || sed "s/^/[lane $lane] /" "$lanes_dir/lane-$lane.txt"
            echo "FAIL: lane $lane ended without its summary"
            failures=$((failures + 1))
        fi
    done
    echo "$cases player cases, $failures failed, $SECONDS s in $lanes lanes ($(case_mean "$lanes_dir"/*.times) s a case); the slowest:"
    cat "$lanes_dir"/*.times 2>/dev/null | awk NF | sort -rn | head -12 | awk '{ printf "  %4d s  %s\n", $1, $2 }'
    [ "$failures" -eq 0 ]
    exit
fi

# QUARN_PLAYER_CASES=<extended regex>: only the groups with a case whose name, as the
# script writes it, the expression matches ("^gi" runs gi, gi-debug, gi-emission, gi-off
# and gi-truncated; a loop's cases carry their variable: "video-" matches video-$variant).
# group_names[N]: the case names of group N, read from this script.
group_names=()
if [ -n "${QUARN_PLAYER_CASES:-}" ]; then
    while IFS=: read -r group names; do
        group_names[group]=$names
    done < <(awk '/^if lane_takes/ { g++ }
        g > 0 { line = $0; while (match(line, /make_case "?[^ ;"]+/)) { name = substr(line, RSTART + 10, RLENGTH - 10)
            gsub(/"/, "", name); names[g] = names[g] " " name; line = substr(line, RSTART + RLENGTH) } }
        END { for (i = 1; i <= g; i++) print i ":" names[i] }' "${BASH_SOURCE[0]}")
fi

# lane_takes [alone]: whether this copy runs the next group of cases (see above).
groups=0
lane_takes() {
    groups=$((groups + 1))
    if [ -n "${QUARN_PLAYER_CASES:-}" ] && ! tr ' ' '\n' <<<"${group_names[groups]:-}" | grep -qE -- "$QUARN_PLAYER_CASES"; then
        return 1
    fi
    case ${QUARN_PLAYER_LANE:-} in
    '') return 0 ;;
    alone) [ "${1:-}" = alone ] ;;
    *) [ "${1:-}" != alone ] && mkdir "$QUARN_PLAYER_CLAIMS/$groups" 2>/dev/null ;;
    esac
}

work=$(mktemp -d "$build/player-cases.XXXXXX" 2>/dev/null || mktemp -d)
# shellcheck source=tools/lib/xvfb.sh
. "$root/tools/lib/xvfb.sh"
cleanup() {
    xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT

xvfb_start "$work" 1920x1080x24

failures=0
cases=0
case_name=
fail() {
    echo "FAIL [$case_name]: $*"
    echo "---- output ----"
    cat "$work/$case_name/out.txt" 2>/dev/null
    [ ! -f "$work/$case_name/log.txt" ] || { echo "---- log ----"; cat "$work/$case_name/log.txt"; }
    echo "----------------"
    failures=$((failures + 1))
}

# Each case's wall time, for the table of the slowest at the end.
case_times=()
case_started=
case_done() {
    [ -z "$case_started" ] || case_times+=("$((SECONDS - case_started)) $case_name")
}

# make_case <case> [sample options...]: the sample (or nothing, for "-") with the
# player beside it: its script cube scene ("--scene sample") unless the options name
# another. The writer registers every class once: a ClassID conflict it logs fails the
# case.
make_case() {
    case_done
    case_name=$1
    case_started=$SECONDS
    shift
    cases=$((cases + 1))
    dir=$work/$case_name
    mkdir -p "$dir/config"
    if [ "${1:-}" != "-" ]; then
        "$fixture" sample --out "$dir" --scene sample "$@" >"$dir/fixture.txt" 2>&1 || fail "quarn-fixture sample $*"
        ! grep -q "conflicts with that of another class" "$dir/fixture.txt" ||
            fail "quarn-fixture sample $* registered a class twice: $(grep -m1 "conflicts with" "$dir/fixture.txt")"
    fi
    ln "$player" "$dir/QuarnPlayer" 2>/dev/null || cp "$player" "$dir/QuarnPlayer"
}

# start [env assignments...] -- [player arguments...]: starts the player of the case in
# the background; its output goes to out.txt.
start() {
    local environment=()
    while [ "$1" != "--" ]; do
        environment+=("$1")
        shift
    done
    shift
    env XDG_CONFIG_HOME="$dir/config" "${environment[@]}" "${launcher[@]:-$dir/QuarnPlayer}" "$@" \
        >"$dir/${output:-out.txt}" 2>&1 &
    pid=$!
}

# wait_for <file> <text>: returns once the file holds the text, or the player ended.
wait_for() {
    grep -qF -m1 -- "$2" < <(tail --pid="$pid" -n +1 -F "$1" 2>/dev/null)
}

# finish <file to watch>: SIGTERM after "Found path: ", then the exit status.
finish() {
    wait_for "$1" "Found path: "
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
}

# run [env...] -- [arguments...]: start, watch out.txt (or log.txt with -logfile), finish.
run() {
    start "$@"
    local watch=$dir/out.txt
    case " $* " in *" -logfile "*) watch=$dir/log.txt ;; esac
    finish "$watch"
}

# wait_for_size <file> <bytes>: returns once the player's capture file holds the bytes,
# or the player ended; a capture that stops growing for 60 s fails the case (and the
# player is stopped) instead of holding the run.
wait_for_size() {
    local size last=-1 still=0
    while kill -0 "$pid" 2>/dev/null; do
        size=$(stat -c %s "$1" 2>/dev/null || echo 0)
        [ "$size" -ge "$2" ] && return 0
        if [ "$size" -eq "$last" ]; then still=$((still + 1)); else still=0; last=$size; fi
        if [ "$still" -ge 600 ]; then
            fail "the capture stopped growing at $size of $2 bytes"
            kill -TERM "$pid" 2>/dev/null
            return 1
        fi
        sleep 0.1
    done
}

# wait_for_tone <file>: returns once the player's 48 kHz stereo float capture holds 2.6 s
# of output after the first sound (the tone, 0.3 s after it and 0.3 s after that), or the
# player ended: on a loaded machine the tone can begin well into the capture. Gives up
# looking for the first sound after 30 s of capture.
wait_for_tone() {
    local onset=-1 seconds=4
    while [ "$onset" -lt 0 ] && [ "$seconds" -le 30 ]; do
        wait_for_size "$1" $((seconds * 48000 * 8)) || return 1
        kill -0 "$pid" 2>/dev/null || return 0
        onset=$(perl -e 'local $/; my @s = unpack("f<*", <STDIN>);
for my $i (0 .. int(@s / 2) - 1) { if (abs($s[2 * $i]) > 1e-4 || abs($s[2 * $i + 1]) > 1e-4) { print $i; exit } } print -1' < "$1")
        seconds=$((seconds + 1))
    done
    [ "$onset" -ge 0 ] && wait_for_size "$1" $(((onset + 96000 + 28800) * 8))
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_text() { grep -qF -- "$2" "$1" || fail "$(basename "$1") lacks: $2"; }
expect_no_text() { ! grep -qF -- "$2" "$1" || fail "$(basename "$1") holds: $2"; }

# The messages the player logs only when something is wrong: a missing built-in resource,
# shader, script class, module type or method, plug-in or stored object, a stored name
# that does not match, a managed exception, a sanitizer's report.
error_lines=("could not be loaded from the resource file!" "Shader Unsupported" "Error loading " "Unable to find type "
    "Unable to find method " "The referenced script" "Unknown error" "name != m_OldBaseType.Name()" "Exception: "
    "ERROR: AddressSanitizer" "runtime error:" "Validation Error")
# expect_no_error_lines <file>...: none of error_lines in the files.
expect_no_error_lines() {
    local file pattern found
    for file in "$@"; do
        for pattern in "${error_lines[@]}"; do
            found=$(grep -F -- "$pattern" "$file" 2>/dev/null | head -n 1)
            [ -z "$found" ] || fail "$(basename "$file") holds an error line: $found"
        done
    done
}

# The case's window ($window) captured into window.xwd until it matches golden image $1
# (under load the presented frame can lag the log's line: captured again, a few frames
# apart, $3 times, default 8), then the player stopped and its status kept; a capture
# that never matched fails the case with capture-match's reason ($2 names the window in
# the message).
capture_until_match() {
    local golden="$root/tools/quarn-fixture/golden/$1.png" matched=1 attempt most=()
    [ -z "${4:-}" ] || most=("$4")
    for attempt in $(seq "${3:-8}"); do
        [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null || break
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "$dir/window.xwd" "$golden" "${most[@]}" >"$dir/match.txt" && { matched=0; break; }
        sleep 0.25
    done
    [ -s "$dir/window.xwd" ] || fail "no $2 window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$matched" -eq 0 ] || "$capture_match" "$dir/window.xwd" "$golden" "${most[@]}" >"$dir/match.txt" ||
        fail "the window against $1.png: $(cat "$dir/match.txt")"
}

# vulkan_start: the case's game started on the Vulkan device (lavapipe, under the
# validation layer) in a 320 x 240 window, logging to log.txt; $window is its window
# once vulkan_wait has seen every line given.
# vulkan_start [player arguments]: the case's player on lavapipe under the validation
# layer, windowed; the arguments given (a size of its own, say) replace the 320 x 240 window.
vulkan_start() {
    local arguments=(-screen-width 320 -screen-height 240)
    [ $# -eq 0 ] || arguments=("$@")
    start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation -- \
        -force-vulkan "${arguments[@]}" -screen-fullscreen 0 -logfile "$dir/log.txt"
}
vulkan_wait() {
    local line
    for line in "$@"; do
        wait_for "$dir/log.txt" "$line"
    done
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
}
# vulkan_check <golden> [captures] [most differing pixels]: the Vulkan window against the
# golden image the GL case matches (the same rule, no image of its own, or at most that
# many pixels off by more than 1; captured up to [captures] times, default 8), then the
# player stopped; it ran on Vulkan, no program fell back ("Shader
# Unsupported"), neither the device nor the layer reported an error, and it ended in order.
vulkan_check() {
    capture_until_match "$1" Vulkan "${2:-8}" "${3:-}"
    expect_text "$dir/log.txt" "Forcing GfxDevice: Vulkan"
    for report in "ERROR: AddressSanitizer" "runtime error:" "Shader Unsupported" "Vulkan error" "Validation Error"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_status 0
}
launcher=()
output=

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
# once; the cube draws under it and the layer finds nothing.
make_case vulkan-layers-option --renderers 21,17 --scene cube --product CubeGame
start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json XDG_CACHE_HOME="$dir/cache" -- \
    -force-vulkan -force-vulkan-layers -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check vulkan-cube
[ "$(grep -c "^\[Vulkan init\] layer enabled: " "$dir/log.txt")" -eq 1 ] || fail "not one layer line: $(grep "layer enabled" "$dir/log.txt")"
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
if lane_takes; then
make_case cleanedlog
run -- -nographics -cleanedLogFile /dev/null/x.log
expect_text "$dir/out.txt" "Unable to open log /dev/null/x.log"
expect_status 127

fi
if lane_takes; then
# Two players of one user with "-single-instance": the second ends at once.
make_case singleinstance
start -- -nographics -single-instance -logfile "$dir/log.txt"
first=$pid
wait_for "$dir/log.txt" "Initialize engine version: "
output=second.txt
run -- -nographics -single-instance
output=
expect_text "$dir/second.txt" "Player is already running"
expect_status 0
pid=$first
finish "$dir/log.txt"
expect_status 0

fi
if lane_takes; then
# The boot key alone does the same.
make_case singleinstancekey --boot-config single-instance
start -- -nographics -logfile "$dir/log.txt"
first=$pid
wait_for "$dir/log.txt" "Initialize engine version: "
output=second.txt
run -- -nographics
output=
expect_text "$dir/second.txt" "Player is already running"
expect_status 0
pid=$first
finish "$dir/log.txt"
expect_status 0

fi
if lane_takes; then
# Without a usable boot.config the runtime is chosen on the command line (every
# option is a boot key).
make_case nobootconfig --boot-config none
run -- -nographics -scripting-runtime-version latest
expect_text "$dir/out.txt" "no boot config - using default values"
expect_status 0

fi
if lane_takes; then
make_case randombootconfig --boot-config random
run -- -nographics -scripting-runtime-version latest
expect_text "$dir/out.txt" "Found path: "
expect_status 0

fi
if lane_takes; then
for allocator in "" -systemallocator; do
    make_case "sample$allocator"
    run -- -nographics -logfile "$dir/log.txt" $allocator
    expect_text "$dir/log.txt" "Found path: "
    expect_text "$dir/log.txt" "Initialize engine version: "
    # The first scene's game object comes with its transform: nothing to repair.
    expect_no_text "$dir/log.txt" "could not be found on game object"
    expect_no_text "$dir/log.txt" "could not be loaded from the resource file!"
    # Every class is registered once, by its module.
    expect_no_text "$dir/log.txt" "conflicts with that of another class"
    expect_status 0
done

fi
if lane_takes; then
# Game time stopped: the loop keeps playing frames (the pending first fixed step only)
# and ends in order on SIGTERM.
make_case timescale0 --time-scale 0
run -- -nographics -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Initialize engine version: "
grep -qF "An abnormal situation has occurred" "$dir/log.txt" && fail "the player loop was entered twice"
expect_status 0

# The counting core module: a line per frame (before-render hook) and per fixed step
# (the synchronization context's tasks). The player is stopped once two frames ran.
# counted_run [sample options...]: frames and fixed steps in $frames and $fixed, the
# run's wall time in $wall_ns.
counted_run() {
    make_case "$@"
    local counts=$dir/counts.txt started ended
    started=$(date +%s%N)
    start QUARN_FRAME_COUNTS="$counts" -- -nographics -logfile "$dir/log.txt"
    awk '$0 == "frame" && ++n == 2 { exit }' < <(tail --pid="$pid" -n +1 -F "$counts" 2>/dev/null)
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    ended=$(date +%s%N)
    wall_ns=$((ended - started))
    frames=$(grep -cx frame "$counts" 2>/dev/null)
    fixed=$(grep -cx fixed "$counts" 2>/dev/null)
    frames=${frames:-0} fixed=${fixed:-0}
    # The most fixed steps between two frames' before-render calls.
    most_fixed=$(awk '$0 == "fixed" { if (++run > most) most = run } $0 == "frame" { run = 0 } END { print most + 0 }' "$counts" 2>/dev/null)
}

# Time scale 0: the pending first fixed step only, frames no faster than the batch
# cap of 1000 a second (at least 0.0009 s each).
counted_run countedtimescale0 --counting-core --time-scale 0
[ "$frames" -ge 2 ] || fail "$frames frames, expected at least 2"
[ "$fixed" -eq 1 ] || fail "$fixed fixed steps, expected exactly 1"
[ $((frames * 900000)) -le $((wall_ns + 900000)) ] || fail "$frames frames in $wall_ns ns: faster than 1000 a second"
expect_no_text "$dir/log.txt" "An abnormal situation has occurred"
expect_status 0

# The default settings: at least one fixed step, at most 17 (0.33333334 / 0.02) a frame.
counted_run counteddefaults --counting-core
[ "$frames" -ge 2 ] || fail "$frames frames, expected at least 2"
[ "$fixed" -ge 1 ] || fail "no fixed step"
[ "${most_fixed:-0}" -le 17 ] || fail "$most_fixed fixed steps in one frame"
expect_no_text "$dir/log.txt" "An abnormal situation has occurred"
expect_status 0

fi
if lane_takes alone; then
# Not in batch mode and with the splash screen: the first scene loads behind it.
make_case splash --splash --renderers 4
run -- -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Initialize engine version: "
expect_status 0

fi
if lane_takes alone; then
# The splash screen on the GL core device, its window captured from outside while the
# first scene loads behind it: the engine logo (grey, on the dark background) shows
# before the scene's cube runs, with nothing magenta (the error shader in place of the
# splash's own). splash_pixels <capture>: the counts of logo-grey and magenta pixels.
splash_pixels() {
    perl -e '
local $/; my $d = <STDIN>;
my ($size, $w, $h, $order, $bpp, $line, $rm, $gm, $bm, $colors) = (unpack("N25", $d))[0, 4, 5, 7, 11, 12, 14, 15, 16, 19];
$bpp == 32 or do { print "0 0\n"; exit };
my @shift = map { my $s = 0; $s++ while $s < 32 && (($_ >> $s) & 1) == 0; $s } ($rm, $gm, $bm);
my ($grey, $magenta) = (0, 0);
for my $y (0 .. $h - 1) {
    for my $p (unpack($order ? "N*" : "V*", substr($d, $size + $colors * 12 + $y * $line, $w * 4))) {
        my ($r, $g, $b) = (($p & $rm) >> $shift[0], ($p & $gm) >> $shift[1], ($p & $bm) >> $shift[2]);
        $grey++ if $r > 100 && abs($r - $g) < 12 && abs($g - $b) < 12;
        $magenta++ if $r > 200 && $g < 60 && $b > 200;
    }
}
print "$grey $magenta\n";
' < "$1"
}
make_case splash-logo --splash --renderers 17 --scene cube --product SplashGame
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
logo_seen=
magenta_seen=
while [ -z "$logo_seen" ] && kill -0 "$pid" 2>/dev/null && ! grep -qF "cube steps done" "$dir/log.txt" 2>/dev/null; do
    window=$(xdotool search --name '^SplashGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null || continue
    read -r grey magenta < <(splash_pixels "$dir/window.xwd")
    [ "${magenta:-0}" -gt 0 ] && magenta_seen=$magenta
    [ "${grey:-0}" -gt 300 ] && logo_seen=$grey
done
[ -n "$logo_seen" ] || fail "no engine logo in the window before the scene ran"
[ -z "$magenta_seen" ] || fail "$magenta_seen magenta pixels in the splash"
wait_for "$dir/log.txt" "cube steps done"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "cube steps done"
for report in "ERROR: AddressSanitizer" "runtime error:" "could not be loaded from the resource file!"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# On the display, with the default log in the game's own preferences folder, and the
# one lock of every game in the folder of unknown company and product.
make_case display --company "My Co." --product " Space Game" --renderers 4
run -- -single-instance
log="$dir/config/quarn3d/My Co_/Space Game/Player.log"
expect_text "$dir/out.txt" "Logging to $log"
[ -f "$log" ] && expect_text "$log" "Initialize engine version: " || fail "no $log"
[ -f "$dir/config/quarn3d/unknown/unknown/Lock" ] || fail "no quarn3d/unknown/unknown/Lock"
expect_status 0

fi
if lane_takes; then
# "automation-web": its value is a preference (strings are stored in base 64) once
# the player has quit in order.
make_case automationweb --company Quarn --product WebGame
run -- -nographics -automation-web http://localhost:8080/ -logfile "$dir/log.txt"
expect_text "$dir/config/quarn3d/Quarn/WebGame/prefs" '<pref name="automation.fake-web-address" type="string">aHR0cDovL2xvY2FsaG9zdDo4MDgwLw==</pref>'
expect_status 0

# The window: its size from the command line, the four screen preferences written back
# at the quit, and a stored key of an earlier run kept. xdotool finds the window by
# the product name once the player's log says it sizes the window it has made (SDL
# makes and maps it before): a player that made none on this display (one that could
# not reach the X server runs on SDL's offscreen driver, which draws into no window)
# fails the case and is stopped, instead of being waited for as long as it runs.
window_of() {
    window=
    wait_for "$dir/log.txt" "resizing window to"
    local tries=0
    while [ -z "$window" ] && [ "$tries" -lt 50 ] && kill -0 "$pid" 2>/dev/null; do
        window=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
        tries=$((tries + 1))
    done
    if [ -z "$window" ]; then
        fail "no window named $1 on display $DISPLAY"
        kill -KILL "$pid" 2>/dev/null
    fi
}
geometry_of() { xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p'; }
prefs_of() { echo "$dir/config/quarn3d/Quarn/$1/prefs"; }

make_case windowed --company Quarn --product WindowGame --renderers 4
mkdir -p "$(dirname "$(prefs_of WindowGame)")"
printf '<quarn_prefs version_major="1" version_minor="1">\n\t<pref name="Seeded" type="int">7</pref>\n</quarn_prefs>' >"$(prefs_of WindowGame)"
start -- -screen-width 1280 -screen-height 720 -screen-fullscreen 0 -logfile "$dir/log.txt"
window_of WindowGame
[ "$(geometry_of)" = "1280x720" ] || fail "window geometry '$(geometry_of)', expected 1280x720"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "Desktop is 1920 x 1080 @ "
expect_text "$(prefs_of WindowGame)" '<pref name="Screenmanager Resolution Width" type="int">1280</pref>'
expect_text "$(prefs_of WindowGame)" '<pref name="Seeded" type="int">7</pref>'
expect_status 0

make_case fullscreen --company Quarn --product FullGame --renderers 4
run -- -screen-fullscreen 1 -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Using native desktop resolution 1920 x 1080"
expect_text "$(prefs_of FullGame)" '<pref name="Screenmanager Resolution Width" type="int">1920</pref>'
expect_text "$(prefs_of FullGame)" '<pref name="Screenmanager Is Fullscreen mode" type="int">1</pref>'
expect_status 0

# A width below 300 on the command line is raised to 300, and said; the height is the
# default 768.
make_case smallwidth --company Quarn --product SmallGame --renderers 4
start -- -screen-width 200 -screen-fullscreen 0 -logfile "$dir/log.txt"
window_of SmallGame
[ "$(geometry_of)" = "300x768" ] || fail "window geometry '$(geometry_of)', expected 300x768"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "-screen-width 200 is below the least width 300 - using 300"
expect_status 0

# Screen options that cannot be used as given, each named in one line with what the
# window uses: sides below the least size, a side past the display, texts that are no
# number or level name. window geometry:lines, the lines separated by ";".
screen_option_cases=(
    "small|-screen-width 100 -screen-height 50|300x200|-screen-width 100 is below the least width 300 - using 300;-screen-height 50 is below the least height 200 - using 200"
    "wide|-screen-width 2500|1920x768|The window size 2500 x 768 does not fit display 1 (1920 x 1080) - using 1920 x 768"
    "text|-screen-width abc -screen-quality Nonsense|1024x768|-screen-width 'abc' is not a number - using 1024;-screen-quality 'Nonsense' is neither a level name (Fastest, Fast, Simple, Good, Beautiful, Fantastic) nor a number - keeping level 5 (Ultra)"
)
for screen_case in "${screen_option_cases[@]}"; do
    IFS='|' read -r name options geometry lines <<<"$screen_case"
    make_case "screenoption-$name" --company Quarn --product OptionGame --renderers 4
    # shellcheck disable=SC2086
    start -- $options -screen-fullscreen 0 -logfile "$dir/log.txt"
    window_of OptionGame
    [ "$(geometry_of)" = "$geometry" ] || fail "window geometry '$(geometry_of)', expected $geometry"
    finish "$dir/log.txt"
    IFS=';' read -r -a expected <<<"$lines"
    for line in "${expected[@]}"; do
        expect_text "$dir/log.txt" "$line"
        [ "$(grep -cF -- "$line" "$dir/log.txt")" -le 1 ] || fail "log.txt says more than once: $line"
    done
    expect_status 0
done

# A display index past the one display: said, the window opens on display 1 and the
# index is not stored. An index stored by an earlier run (or on a machine with more
# displays) falls back the same way at the next plain start, which opens full screen and
# draws: its log is not filled with the report of a camera without pixels.
make_case monitor --company Quarn --product MonitorGame --scene lit
start -- -monitor 9 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "crate rests"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "-monitor 9: there is no such display (1 connected) - using display 1"
expect_text "$dir/log.txt" "requesting fullscreen 1920 x 1080"
expect_text "$(prefs_of MonitorGame)" '<pref name="QuarnSelectMonitor" type="int">-1</pref>'
expect_status 0
sed -i 's|"QuarnSelectMonitor" type="int">-1<|"QuarnSelectMonitor" type="int">8<|' "$(prefs_of MonitorGame)"
for run in stored again; do
    start -- -logfile "$dir/$run.txt"
    wait_for "$dir/$run.txt" "crate rests"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/$run.txt" "requesting fullscreen 1920 x 1080"
    expect_no_text "$dir/$run.txt" "Screen position out of view frustum"
    expect_text "$(prefs_of MonitorGame)" '<pref name="QuarnSelectMonitor" type="int">-1</pref>'
    expect_status 0
done
expect_text "$dir/stored.txt" "The stored display 9 is not connected (1 connected) - using display 1"
expect_no_text "$dir/again.txt" "is not connected"

# A log file that cannot be made: said on standard error with the path and the reason,
# and the log goes to standard output.
make_case logfile-unwritable
start -- -nographics -logfile "$dir/missing/log.txt"
finish "$dir/out.txt"
expect_text "$dir/out.txt" "Unable to open the log file '$dir/missing/log.txt': No such file or directory - the log goes to standard output"
expect_text "$dir/out.txt" "Found path: "
expect_status 0

# A size a script asks for that no window can have (16385 x 300): the window takes the
# largest side the window system makes, that size is stored, and the next plain start
# with the same HOME opens its window.
make_case oversizedrequest -
"$fixture" scripts --out "$dir" --script-class OversizedResolutionRequest >/dev/null || fail "quarn-fixture scripts"
start -- -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "resizing window to 1638"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "asked for 16385 x 300"
expect_text "$dir/log.txt" "resizing window to 16384 x 300"
expect_text "$dir/config/quarn3d/prefs" '<pref name="Screenmanager Resolution Width" type="int">16384</pref>'
expect_status 0
start -- -logfile "$dir/second.txt"
wait_for "$dir/second.txt" "resizing window to"
[ -n "$(xdotool search --pid "$pid" 2>/dev/null | head -n1)" ] || fail "the next start opened no window"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_no_text "$dir/second.txt" "Unable to create the game window"
expect_status 0

# Stored preferences of 100000 x 100000 on the GL core device: the default size opens
# instead, and says why.
make_case oversizedprefs --company Quarn --product HugeGame --renderers 17
mkdir -p "$(dirname "$(prefs_of HugeGame)")"
printf '<quarn_prefs version_major="1" version_minor="1">\n\t<pref name="Screenmanager Resolution Width" type="int">100000</pref>\n\t<pref name="Screenmanager Resolution Height" type="int">100000</pref>\n\t<pref name="Screenmanager Is Fullscreen mode" type="int">0</pref>\n</quarn_prefs>' >"$(prefs_of HugeGame)"
start -- -logfile "$dir/log.txt"
window_of HugeGame
[ "$(geometry_of)" = "1024x768" ] || fail "window geometry '$(geometry_of)', expected 1024x768"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "The stored window size 100000 x 100000 cannot be made - using 1024 x 768"
expect_no_text "$dir/log.txt" "Unable to create the game window"
expect_text "$(prefs_of HugeGame)" '<pref name="Screenmanager Resolution Width" type="int">1024</pref>'
expect_status 0

# A width no window can have on the command line: the player says so and ends.
make_case oversizedoption --renderers 17
start -- -screen-width 100000 -logfile "$dir/log.txt"
wait "$pid"
status=$?
expect_text "$dir/log.txt" "Unable to create the game window: -screen-width 100000 is larger than the window system allows (16384), exiting"
expect_no_text "$dir/log.txt" "is not supported, exiting"
expect_no_text "$dir/log.txt" "No supported renderers found"
expect_status 1

# The quality level chosen by "-screen-quality" (level names ignoring case, else a whole
# number, kept within the sample's six levels, which is said) is stored in the preferences.
for quality in simple:2 99:5 Fantastic:5; do
    make_case "quality-${quality%%:*}" --company Quarn --product QualityGame --renderers 4
    run -- -screen-fullscreen 0 -screen-quality "${quality%%:*}" -logfile "$dir/log.txt"
    expect_text "$(prefs_of QualityGame)" "<pref name=\"QuarnGraphicsQuality\" type=\"int\">${quality##*:}</pref>"
    [ "${quality%%:*}" != 99 ] || expect_text "$dir/log.txt" "-screen-quality 99: the game's levels are 0 to 5 - using level 5 (Ultra)"
    expect_status 0
done

# A "prefs" of random bytes: nothing said about it, a valid file afterwards. An
# undecodable window icon leaves the window without one.
make_case randombytes --company Quarn --product RandomGame --renderers 4
mkdir -p "$(dirname "$(prefs_of RandomGame)")" "$dir/QuarnPlayer_Data/Resources"
head -c 4096 /dev/urandom >"$(prefs_of RandomGame)"
head -c 512 /dev/urandom >"$dir/QuarnPlayer_Data/Resources/QuarnPlayer.png"
run -- -screen-fullscreen 0 -logfile "$dir/log.txt"
grep -qi "prefs" "$dir/log.txt" && fail "the log speaks of the preferences"
head -c 12 "$(prefs_of RandomGame)" | grep -qF "<quarn_prefs" || fail "no valid prefs afterwards"
expect_text "$(prefs_of RandomGame)" '<pref name="Screenmanager Resolution Width" type="int">1024</pref>'
expect_status 0

fi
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
# desktop's size (rendered into a downscaled target that each present stretches onto
# the window), the same size windowed, 1280 x 720 and the size the player picks. Each
# plays three frames (the first presents have run: in the threaded mode a frame waits
# for the present before it) and ends in order on SIGTERM.
gl_sizes=("small:-screen-width 640 -screen-height 360" "smallwindowed:-screen-width 640 -screen-height 360 -screen-fullscreen 0"
    "720:-screen-width 1280 -screen-height 720" "nosize:")
for threading in "" -force-gfx-st -force-gfx-direct; do
    for entry in "${gl_sizes[@]}"; do
        read -ra size <<<"${entry#*:}"
        make_case "glcore${threading:--force-gfx-mt}-${entry%%:*}" --renderers 17 --counting-core
        mkdir -p "$dir/home"
        start HOME="$dir/home" QUARN_FRAME_COUNTS="$dir/counts.txt" -- -force-glcore $threading "${size[@]}" -logfile "$dir/log.txt"
        awk '$0 == "frame" && ++n == 3 { exit }' < <(tail --pid="$pid" -n +1 -F "$dir/counts.txt" 2>/dev/null)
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
            small) expect_text "$dir/log.txt" "Setting up downscaled viewport at 640 x 360" ;;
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
# SIGTERM. (On Vulkan the swap chain's pixels outside every camera are left undefined,
# so only the device tests draw a part of a Vulkan target.)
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
timeout 30 bash -c 'grep -qF -m1 "walker arrived" <(tail --pid="$1" -n +1 -F "$0" 2>/dev/null)' "$dir/log.txt" "$pid" ||
    fail "the walker did not arrive within 30 s"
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
timeout 40 bash -c 'grep -qF -m1 "walker arrived" <(tail --pid="$1" -n +1 -F "$0" 2>/dev/null)' "$dir/log.txt" "$pid" ||
    fail "the walker did not arrive within 40 s"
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
make_case vulkan-cube-camera-rect --renderers 21,17 --scene cube --product CubeGame --camera-rect 0.25,0.25,0.5,0.5
vulkan_start
vulkan_wait "cube steps done" "crate rests 0.50"
vulkan_check cube-camera-rect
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
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no GIGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gi-bounce.png" >"$dir/match.txt" || fail "the window: $(cat "$dir/match.txt")"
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
# corner, over the lit scene, drawn with the built-in resources' debug shaders.
make_case gi-debug -
"$fixture" gi --out "$dir" >/dev/null || fail "quarn-fixture gi"
start -- -gi-debug-view -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "gi debug view shown"
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no GIGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gi-debug.png" >"$dir/match.txt" || fail "the window: $(cat "$dir/match.txt")"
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
window=$(xdotool search --name '^GIGame$' 2>/dev/null | head -n 1)
[ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no GIGame window to capture"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
"$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/gi-emission.png" >"$dir/match.txt" || fail "the window: $(cat "$dir/match.txt")"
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
# The debugger waits, with a "zenity" of the case's own first on PATH that records its
# arguments and ends at once: the native wait from the command line or the variable,
# the managed wait from "boot.config". Without a "zenity" the player starts at once.
fake_zenity() {
    mkdir -p "$dir/bin"
    printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' "$dir/zenity.txt" >"$dir/bin/zenity"
    chmod +x "$dir/bin/zenity"
}
native_box=$'--info\n--title=Debug\n--text=You can attach a native debugger now if you want'
managed_box=$'--info\n--title=Debug\n--text=You can attach a managed debugger now if you want'
make_case nativedebugger
fake_zenity
run PATH="$dir/bin:$PATH" -- -batchmode -nographics -wait-for-native-debugger -logfile "$dir/log.txt"
[ "$(cat "$dir/zenity.txt" 2>/dev/null)" = "$native_box" ] || fail "zenity was given: $(cat "$dir/zenity.txt" 2>/dev/null)"
expect_text "$dir/log.txt" "Initialize engine version: "
expect_status 0

make_case nativedebuggervariable
fake_zenity
run PATH="$dir/bin:$PATH" QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER=1 -- -batchmode -nographics -logfile "$dir/log.txt"
[ "$(cat "$dir/zenity.txt" 2>/dev/null)" = "$native_box" ] || fail "zenity was given: $(cat "$dir/zenity.txt" 2>/dev/null)"
expect_status 0

make_case manageddebugger
fake_zenity
echo "wait-for-managed-debugger=1" >>"$dir/QuarnPlayer_Data/boot.config"
run PATH="$dir/bin:$PATH" -- -batchmode -nographics -logfile "$dir/log.txt"
[ "$(cat "$dir/zenity.txt" 2>/dev/null)" = "$managed_box" ] || fail "zenity was given: $(cat "$dir/zenity.txt" 2>/dev/null)"
expect_status 0

fi
if lane_takes; then
make_case nozenity
mkdir -p "$dir/bin"
run PATH="$dir/bin:/usr/bin:/bin" -- -batchmode -nographics -wait-for-native-debugger -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Error: execv(zenity): No such file or directory"
expect_text "$dir/log.txt" "Initialize engine version: "
expect_status 0

fi
if lane_takes; then
# The sample's audio manager starts the sound system on SDL's disk output; with a
# capture file that cannot be written it falls back to the null output and the game
# runs on. SIGTERM once the game runs (and, with a capture, once it holds 4 s: the
# Speaker's 2 s tone from its onset and the silence after it).
check_speaker_capture() {
    perl -e '
# The capture (float, stereo, 48000 Hz) from its onset: 440 +- 2 Hz, equal channels,
# a level rising every 0.2 s and at least 2.5 times from the first to the last half
# second of the 2 s tone, then silence. Prints what is wrong; nothing when all holds.
local $/; my @s = unpack("f<*", <STDIN>);
my $frames = int(@s / 2); my $onset;
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4) { $onset = $i; last } }
defined $onset or do { print "no sound in the capture\n"; exit };
my $tone = 96000; $onset + $tone + 4800 <= $frames or do { print "the capture ends inside the tone\n"; exit };
my ($crossings, $diff) = (0, 0);
for my $i ($onset + 1 .. $onset + $tone - 1) {
    $crossings++ if $s[2 * ($i - 1)] < 0 && $s[2 * $i] >= 0;
    my $d = abs($s[2 * $i] - $s[2 * $i + 1]); $diff = $d if $d > $diff;
}
my $frequency = $crossings / 2.0;
print "frequency $frequency Hz\n" if abs($frequency - 440) > 2;
print "channels differ by $diff\n" if $diff > 1e-6;
sub level { my ($from, $count) = @_; my $sum = 0; $sum += $s[2 * $_] ** 2 for $from .. $from + $count - 1; sqrt($sum / $count) }
my $previous = 0;
for my $k (0 .. 9) { my $l = level($onset + $k * 9600, 9600); print "level falls at ", $k * 0.2, " s\n" if $l <= $previous; $previous = $l }
my ($first, $last) = (level($onset, 24000), level($onset + $tone - 24000, 24000));
print "level rises only ", $last / $first, " times\n" if $last < 2.5 * $first;
my $after = 0; for my $i ($onset + $tone + 480 .. $frames - 1) { my $a = abs($s[2 * $i]); $after = $a if $a > $after }
print "no silence after the tone ($after)\n" if $after > 1e-4;
' < "$1"
}
for capture in writable vorbis unwritable; do
    if [ "$capture" = vorbis ]; then make_case "audio-$capture" --audio-vorbis; else make_case "audio-$capture"; fi
    file="$dir/audio.raw"
    [ "$capture" = unwritable ] && file=/nonexistent/audio.raw
    start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$file" -- -batchmode -nographics -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    if [ "$capture" != unwritable ]; then
        wait_for_size "$file" $((4 * 48000 * 8))
    fi
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$capture" != unwritable ]; then
        expect_text "$dir/log.txt" "AudioManager: Using Unknown: System audio output device"
        [ -s "$dir/audio.raw" ] || fail "no samples in audio.raw"
        problems=$(check_speaker_capture "$dir/audio.raw")
        [ -z "$problems" ] || fail "the Speaker's capture: $problems"
    else
        expect_text "$dir/log.txt" "FMOD failed to initialize the output device, attempting to initialize the null output."
        expect_text "$dir/log.txt" "AudioManager: Using Unknown: No sound"
    fi
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/out.txt" "$report"
        expect_no_text "$dir/log.txt" "$report"
    done
    expect_status 0
done

fi
if lane_takes; then
# The Speaker in 3D, heard by a listener at the origin facing +z: at (0, 0, 4) at a
# quarter (± 15 %) of its level at (0, 0, 1), from (4, 0, 0) at least twice as loud on
# the right; with an echo (300 ms, decay 0.5) the tone rings on for 0.3 s after its
# end, then falls, and the output peaks below full scale although the tone and its
# echoes would add up past it; with the script filter the right channel is silent and
# the left holds 440 Hz.
speaker_levels() {
    perl -e '
# From the onset: the left and right levels over the 2 s tone, the left level over the
# 0.3 s after it and over the 0.3 s after that.
local $/; my @s = unpack("f<*", <STDIN>);
my $frames = int(@s / 2); my $onset;
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4 || abs($s[2 * $i + 1]) > 1e-4) { $onset = $i; last } }
defined $onset && $onset + 96000 + 28800 <= $frames or do { print "0 0 0 0\n"; exit };
sub level { my ($c, $from, $count) = @_; my $sum = 0; $sum += $s[2 * $_ + $c] ** 2 for $from .. $from + $count - 1; sqrt($sum / $count) }
printf "%.6f %.6f %.6f %.6f\n", level(0, $onset, 96000), level(1, $onset, 96000), level(0, $onset + 96000, 14400), level(0, $onset + 96000 + 14400, 14400);
' < "$1"
}
declare -A speaker
# Played into the group Music of a stored mixer (--audio-mixer) that starts at its
# snapshot Quiet, the tone lies 20 (± 1) dB below the plain Speaker's; inside a reverb
# zone of preset 9 (--audio-reverb-zone) it still sounds from 0.3 to 0.6 s after its
# end, where the plain Speaker is silent.
for placement in near:--audio-3d:0,0,1 far:--audio-3d:0,0,4 side:--audio-3d:4,0,0 echo:--audio-echo script:--audio-filter-script \
    plain:- mixer:--audio-mixer reverb:--audio-reverb-zone; do
    name=${placement%%:*}
    rest=${placement#*:}
    if [ "$rest" = - ]; then make_case "audio-$name"
    elif [ "${rest#*:}" != "$rest" ]; then make_case "audio-$name" "${rest%%:*}" "${rest#*:}"; else make_case "audio-$name" "$rest"; fi
    start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/audio.raw" -- -batchmode -nographics -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for_tone "$dir/audio.raw"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    speaker[$name]=$(speaker_levels "$dir/audio.raw")
    [ "$name" = echo ] && speaker[echo_peak]=$(perl -e 'local $/; my $peak = 0;
for my $s (unpack("f<*", <STDIN>)) { $peak = abs($s) if abs($s) > $peak } printf "%.6f", $peak' < "$dir/audio.raw")
    [ "$name" = script ] && speaker[script_tone]=$(perl -e '
# The script filter: the right channel silent throughout, the left 440 +- 2 Hz over the tone.
local $/; my @s = unpack("f<*", <STDIN>); my $frames = int(@s / 2); my ($onset, $right) = (undef, 0);
for my $i (0 .. $frames - 1) { my $r = abs($s[2 * $i + 1]); $right = $r if $r > $right; $onset //= $i if abs($s[2 * $i]) > 1e-4 }
defined $onset && $onset + 96000 <= $frames or do { print "no tone"; exit };
my $crossings = 0; for my $i ($onset + 1 .. $onset + 95999) { $crossings++ if $s[2 * ($i - 1)] < 0 && $s[2 * $i] >= 0 }
printf "%s%s", $right > 0 ? "right channel up to $right; " : "", abs($crossings / 2.0 - 440) > 2 ? "left at " . ($crossings / 2.0) . " Hz" : "";
' < "$dir/audio.raw")
    expect_status 0
done
case_name=audio-3d
awk -v near="${speaker[near]}" -v far="${speaker[far]}" -v side="${speaker[side]}" 'BEGIN {
    split(near, n, " "); split(far, f, " "); split(side, s, " ");
    if (n[1] <= 0 || f[1] / n[1] < 0.25 * 0.85 || f[1] / n[1] > 0.25 * 1.15) { print "distance 4 against 1: " (n[1] > 0 ? f[1] / n[1] : 0); exit 1 }
    if (s[2] < 2 * s[1]) { print "from the right: left " s[1] ", right " s[2]; exit 1 } }' || fail "3D levels: ${speaker[near]} / ${speaker[far]} / ${speaker[side]}"
case_name=audio-echo
awk -v echo="${speaker[echo]}" 'BEGIN { split(echo, e, " ");
    if (e[3] < 0.3 * e[1] || e[4] >= e[3]) { print "the echo: " echo; exit 1 } }' || fail "echo levels: ${speaker[echo]}"
awk -v peak="${speaker[echo_peak]}" 'BEGIN { exit !(peak > 0.1 && peak < 1.0) }' || fail "the echo's output peaks at ${speaker[echo_peak]}"
case_name=audio-script
[ -z "${speaker[script_tone]}" ] || fail "the Speaker's script filter: ${speaker[script_tone]}"
case_name=audio-mixer
awk -v plain="${speaker[plain]}" -v mixer="${speaker[mixer]}" 'BEGIN { split(plain, p, " "); split(mixer, m, " ");
    if (p[1] <= 0 || m[1] <= 0) exit 1; db = 20 * log(p[1] / m[1]) / log(10); if (db < 19 || db > 21) exit 1 }' ||
    fail "the mixer's Quiet snapshot: ${speaker[plain]} against ${speaker[mixer]}"
case_name=audio-reverb
awk -v plain="${speaker[plain]}" -v reverb="${speaker[reverb]}" 'BEGIN { split(plain, p, " "); split(reverb, r, " ");
    if (r[1] <= 0 || r[4] < 0.05 * r[1] || p[4] > 0.001 * p[1]) exit 1 }' ||
    fail "the reverb zone's tail: ${speaker[reverb]} against ${speaker[plain]}"

fi
if lane_takes; then
# The Speaker's script calls (--audio-script) with SDL's disk capture holding 1 kHz
# (16-bit mono at 48000 Hz) as the microphone: the script logs the frequency it recorded
# and its pass line; the capture holds the 440 Hz tone and after it the script's 660 Hz
# one-shot (± 3 Hz, by the rising zero crossings from its first to its last).
make_case audio-script-calls --audio-script
perl -e 'print pack("s<*", map { int(16000 * sin(2 * 3.14159265358979 * 1000 * $_ / 48000)) } 0 .. 3 * 48000 - 1)' > "$dir/microphone.raw"
start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/audio.raw" SDL_DISKAUDIOFILEIN="$dir/microphone.raw" -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" " passed, "
# A quarter second more of output, so that the one-shot's last block is written.
written=$(( $(stat -c %s "$dir/audio.raw" 2>/dev/null || echo 0) + 12000 * 8 ))
wait_for_size "$dir/audio.raw" "$written"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "mic 1000 Hz"
expect_text "$dir/log.txt" " passed, 0 failed"
problems=$(perl -e '
local $/; my @s = unpack("f<*", <STDIN>); my $frames = int(@s / 2); my $onset;
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4) { $onset = $i; last } }
defined $onset && $onset + 96000 <= $frames or do { print "no tone"; exit };
sub hz { my ($from, $to) = @_; my ($first, $last, $n) = (undef, 0, 0);
    for my $i ($from + 1 .. $to - 1) { if ($s[2 * ($i - 1)] < 0 && $s[2 * $i] >= 0) { $first //= $i; $last = $i; $n++ } }
    $n > 1 ? ($n - 1) * 48000 / ($last - $first) : 0 }
my $tone = hz($onset, $onset + 96000);
my $shot; for my $i ($onset + 96000 + 480 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4) { $shot = $i; last } }
defined $shot && $shot + 48000 <= $frames or do { print "no one-shot after the tone"; exit };
my $heard = hz($shot, $shot + 48000 - 480);
printf "%s%s", abs($tone - 440) > 2 ? "tone at $tone Hz; " : "", abs($heard - 660) > 3 ? "one-shot at $heard Hz" : "";
' < "$dir/audio.raw")
[ -z "$problems" ] || fail "the script's sounds: $problems"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The playables sample as the docs write it (--scene cube --playables, the default
# devices, a window): the Graph's script plays a graph whose playable carries the probe
# behaviour; the log holds the behaviour's life in order, the graph's end, and the raise
# of destroying the destroyed graph once more. The behaviour turned the Graph's cube 45
# degrees over the playable's half second: after the cube's steps the window matches
# the golden image of the small turned cube beside the sample's, and the log holds no
# error line.
make_case playables --scene cube --product CubeGame --playables
start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "caught: "
wait_for "$dir/log.txt" "cube steps done"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
capture_until_match playables-cube CubeGame
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
order=$(grep -E "^(probe |graph done|caught: )" "$dir/log.txt" | uniq -c | awk '{ n = $1; $1 = ""; sub(/^ /, ""); print ($0 == "probe ProcessFrame" && n >= 3) ? "probe ProcessFrame x3+" : $0 }' | paste -sd '|')
expected="probe OnPlayableCreate|probe OnGraphStart|probe OnBehaviourPlay|probe ProcessFrame x3+|graph done|probe OnGraphStop|probe OnPlayableDestroy|caught: This PlayableGraph is invalid. It may have been deleted."
[ "$order" = "$expected" ] || fail "the playables' log: $order"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The avatars sample (--avatars) without graphics: the script's avatars of the cube and
# of Robot, the refused build without Hips, a pose of 95 muscles, the stored avatar and
# the refused body part, in the log; SIGTERM ends it in order.
make_case avatars --avatars
start -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "avatar checks done"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
for line in "generic avatar valid True human False" "humanoid avatar valid True human True" \
    "AvatarBuilder 'Robot': Required human bone 'Hips' not found" "pose muscles 95" "stored avatar human True" "Invalid BodyPart Index"; do
    expect_text "$dir/log.txt" "$line"
done
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The web game (quarn-fixture web) without graphics against quarn-web-server, whose
# certificate openssl makes: every kind of request passes; the server saw the version
# header and the player's user agent. Again through QUARN_PROXYSERVER with a password:
# the log names the proxy without it. The server ends with 0 on SIGTERM.
make_case web -
web_server=$build/tools/quarn-web-server/quarn-web-server
if [ ! -x "$web_server" ]; then
    fail "build quarn_web_server in $build first"
else
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
        -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null || fail "openssl req"
    "$web_server" --port-file "$dir/ports" --log "$dir/server.log" --cert "$dir/cert.pem" --key "$dir/key.pem" &
    server_pid=$!
    until [ "$({ wc -l <"$dir/ports"; } 2>/dev/null || echo 0)" -eq 2 ] || ! kill -0 "$server_pid" 2>/dev/null; do
        sleep 0.1
    done
    http_port=$(sed -n 's/^http \([0-9]*\)$/\1/p' "$dir/ports")
    https_port=$(sed -n 's/^https \([0-9]*\)$/\1/p' "$dir/ports")
    "$fixture" web --out "$dir" --url "http://127.0.0.1:$http_port/" --tls-url "https://127.0.0.1:$https_port/" \
        >/dev/null || fail "quarn-fixture web"
    start SSL_CERT_FILE="$dir/cert.pem" -- -batchmode -nographics -logfile "$dir/log.txt"
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" " passed, 0 failed"
    expect_status 0
    expect_text "$dir/server.log" "X-Quarn-Version: "
    grep -qE '^User-Agent: QuarnPlayer/[^ ]+ \(QuarnWebRequest/1\.0, libcurl/7\.51\.0-DEV\)$' "$dir/server.log" ||
        fail "server.log lacks the player's user agent"
    start SSL_CERT_FILE="$dir/cert.pem" QUARN_PROXYSERVER="http://user:secret@127.0.0.1:$http_port" -- \
        -batchmode -nographics -logfile "$dir/proxy.txt"
    wait "$pid"
    status=$?
    expect_text "$dir/proxy.txt" "Setting to: http://***@127.0.0.1:$http_port"
    expect_no_text "$dir/proxy.txt" "secret"
    expect_text "$dir/proxy.txt" " passed, 0 failed"
    expect_status 0
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/out.txt" "$report"
        expect_no_text "$dir/log.txt" "$report"
    done
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid"
    status=$?
    expect_status 0
fi

fi
if lane_takes; then
# The video sample on the GL core device: the camera's VideoPlayer plays its 3 s clip
# (a second each of red, green and blue, 440 Hz) on the far plane, the sound on SDL's
# disk output. The probe prepares the player after the first frames and plays it once
# prepared, logging "video prepared 64x48 90 frames", "video started" and, at the
# clip's end, "video end"; the window's corners around the cube then hold the clip's
# last colour, blue (within 8), the window with the cube at rest matches its golden
# image, and the capture holds 440 +- 2 Hz for 3.0 +- 0.1 s, then silence. With V_VP9
# the player cannot play the clip: the codec error, the probe's error event, and the
# corners keep the camera's clear colour. Both end in order on SIGTERM.
check_video_capture() {
    perl -e '
# From the onset: the tone length (to the last sound), its frequency over its second
# half second to its last half second, then silence to the end of the capture. The
# frequency is the median period between rising zero crossings (placed between their
# samples): under load a late buffer leaves a gap and a full ring drops samples, each
# of which spoils one period, not the pitch that every other period carries.
local $/; my @s = unpack("f<*", <STDIN>);
my $frames = int(@s / 2); my ($onset, $end);
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4 || abs($s[2 * $i + 1]) > 1e-4) { $onset //= $i; $end = $i } }
defined $onset or do { print "no sound in the capture\n"; exit };
my $length = ($end - $onset + 1) / 48000;
printf "length %.3f s\n", $length if abs($length - 3.0) > 0.1;
my @rises;
for my $i ($onset + 24001 .. $onset + 120000) {
    my ($a, $b) = ($s[2 * ($i - 1)], $s[2 * $i]);
    push @rises, $i - 1 + $a / ($a - $b) if $a < 0 && $b >= 0;
}
@rises > 100 or do { print "no tone in the capture\n"; exit };
my @periods = sort { $a <=> $b } map { $rises[$_] - $rises[$_ - 1] } 1 .. $#rises;
my $frequency = 48000 / $periods[int(@periods / 2)];
print "frequency $frequency Hz\n" if abs($frequency - 440) > 2;
print "no silence after the tone\n" if $frames - $end < 24000;
' < "$1"
}
for variant in vp8 vp9; do
    make_case "video-$variant" --renderers 17 --scene cube --product CubeGame "--video$([ "$variant" = vp9 ] && echo -vp9)"
    start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/audio.raw" -- -force-glcore -screen-width 320 -screen-height 240 \
        -screen-fullscreen 0 -logfile "$dir/log.txt"
    if [ "$variant" = vp8 ]; then
        wait_for "$dir/log.txt" "video end"
        # The cube at rest, as in the unlit cube's golden image.
        wait_for "$dir/log.txt" "crate rests 0.50"
        # Half a second more of the capture: the silence after the tone.
        wait_for_size "$dir/audio.raw" $(($(stat -c %s "$dir/audio.raw" 2>/dev/null || echo 0) + 48000 * 8 / 2))
        colour=0,0,255
    else
        wait_for "$dir/log.txt" "video error "
        colour=38,51,76
    fi
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    corners=$("$capture_match" --corners "$dir/window.xwd" "$colour" 320x240 8)
    [ "$corners" = "corners 320x240" ] || fail "the window's corners: $corners"
    if [ "$variant" = vp8 ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/video-cube.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
        [ "$(grep -xE 'video (started|prepared 64x48 90 frames|end)' "$dir/log.txt" | tr '\n' '|')" = \
            "video prepared 64x48 90 frames|video started|video end|" ] || fail "the probe's events are not prepared, started, end"
        problems=$(check_video_capture "$dir/audio.raw")
        [ -z "$problems" ] || fail "the video's sound: $problems"
    else
        expect_text "$dir/log.txt" "Error: Unsupported video codec 'VP9' found in "
        expect_text "$dir/log.txt" "video error VideoPlayer cannot play clip : "
        expect_no_text "$dir/log.txt" "video prepared"
    fi
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/out.txt" "$report"
        expect_no_text "$dir/log.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The video on the camera's far plane on the Vulkan device: the decode and composite
# passes compiled from their GL text; the images and views a frame samples outlive
# the frame, however far the GPU runs behind.
make_case vulkan-video --renderers 21,17 --product CubeGame --scene cube --video
vulkan_start
vulkan_wait "video end" "crate rests 0.50"
vulkan_check video-cube

fi
if lane_takes; then
# The physics game with its terrain, vehicle and cloth parts, in batch mode without
# graphics: a ray cast down onto the terrain's ramp hits within 0.01 of the terrain's
# sampled height ("terrain hit Y E"), the four-wheeled body driven for two seconds moves
# more than 1 ("vehicle moved D"), and the banner pinned on one edge, lying flat at the
# start, rests below its pins ("cloth hangs H" with H below 0); SIGTERM ends it with 0.
make_case physicsparts -
"$fixture" physics --terrain --vehicle --cloth --out "$dir" >/dev/null || fail "quarn-fixture physics --terrain --vehicle --cloth"
start -- -batchmode -nographics -logfile "$dir/log.txt"
for part in "terrain hit " "vehicle moved " "cloth hangs "; do
    wait_for "$dir/log.txt" "$part"
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
awk '/^terrain hit / { d = $3 - $4; found = 1 } END { exit !(found && d * d <= 0.0001) }' "$dir/log.txt" ||
    fail "the ray missed the terrain's height: $(grep -F "terrain hit" "$dir/log.txt")"
awk '/^vehicle moved / { d = $3; found = 1 } END { exit !(found && d > 1) }' "$dir/log.txt" ||
    fail "the vehicle did not drive: $(grep -F "vehicle moved" "$dir/log.txt")"
awk '/^cloth hangs / { h = $3; found = 1 } END { exit !(found && h < 0) }' "$dir/log.txt" ||
    fail "the banner does not hang: $(grep -F "cloth hangs" "$dir/log.txt")"
for report in "Error running" "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The sample game's terrain scene in batch mode: its probe script adds a wheel collider
# and a cloth and reads back the radius and friction it set ("terrain modules wheel
# 0.75 cloth 0.25"): the classes of the vehicles' and cloth's module assemblies stand
# for their native components in a sample game as in the physics game.
make_case terrain-modules --scene terrain
start -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "terrain modules "
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "terrain modules wheel 0.75 cloth 0.25"
for report in "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi

if lane_takes; then
# The cluster game: a master and a slave started in either order run 60 frames in
# lock-step. Both print the argument list and their roles, log the same frames (count,
# time, random number) and the same custom input, which the master sets, and quit with
# 0; the slave started first waits for its master. Neither misses a module type or a
# built-in resource it looks up at start.
make_case cluster -
"$fixture" cluster --out "$dir" >/dev/null || fail "quarn-fixture cluster"
read -r master_port slave_port < <(python3 -c 'import socket
s = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
mkdir -p "$dir/slave/config"
env XDG_CONFIG_HOME="$dir/slave/config" timeout 180 "$dir/QuarnPlayer" -batchmode -nographics -logfile "$dir/slave/log.txt" \
    -client 0 "127.0.0.1:$master_port" "127.0.0.1:$slave_port" >"$dir/slave/out.txt" 2>&1 &
slave_pid=$!
launcher=(timeout 180 "$dir/QuarnPlayer")
start -- -batchmode -nographics -logfile "$dir/log.txt" -server 1 "127.0.0.1:$master_port"
launcher=()
wait "$pid"
status=$?
wait "$slave_pid"
slave_status=$?
[ "$slave_status" -eq 0 ] || fail "the slave's exit status $slave_status, expected 0"
for log in "$dir/log.txt" "$dir/slave/log.txt"; do
    expect_text "$log" "Cluster Renderer Log : ARG list"
    [ "$(grep -c '^cluster frame ' "$log")" -eq 60 ] || fail "$log holds $(grep -c '^cluster frame ' "$log") frames, expected 60"
done
expect_text "$dir/log.txt" "cluster role True -1 False"
expect_text "$dir/slave/log.txt" "cluster role False 0 False"
# The frames, and the custom input the master sets each frame, as the slave sees them.
for lines in '^cluster frame ' '^cluster input '; do
    cmp -s <(grep "$lines" "$dir/log.txt") <(grep "$lines" "$dir/slave/log.txt") ||
        fail "the slave's lines differ from the master's: $(diff <(grep "$lines" "$dir/log.txt") <(grep "$lines" "$dir/slave/log.txt") | head -4)"
done
expect_text "$dir/slave/log.txt" "cluster input 60 59"
for report in "Unable to find" "could not be loaded from the resource file" "ERROR: AddressSanitizer" "runtime error:" "Exception" "timed out"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/slave/log.txt" "$report"
done
expect_status 0

fi

if lane_takes; then
# The legacy networking game in two players without graphics: one started with
# -legacy-server serves on a free port of 127.0.0.1 and the other connects to it. The
# scripts hear of the server's start, the player's joining and the connection; the
# server's buffered call to everybody, its instantiated prefab and its moved scene object
# reach the client, whose answering call reaches the server; each logs what it got and
# "N passed, 0 failed", and both quit with 0 within 60 s, without a missing module type
# or built-in resource.
make_case legacynet -
"$fixture" legacynet --out "$dir" >/dev/null || fail "quarn-fixture legacynet"
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start -- -batchmode -nographics -legacy-server -legacy-port "$port" -logfile "$dir/log.txt"
server_pid=$pid
wait_for "$dir/log.txt" "legacynet server on port $port"
mkdir -p "$dir/client-config"
env XDG_CONFIG_HOME="$dir/client-config" timeout 60 "$dir/QuarnPlayer" -batchmode -nographics -legacy-port "$port" \
    -logfile "$dir/client-log.txt" >"$dir/client-out.txt" 2>&1
client_status=$?
timeout 60 tail --pid="$server_pid" -f /dev/null || kill -KILL "$server_pid" 2>/dev/null
wait "$server_pid"
status=$?
[ "$client_status" -eq 0 ] || fail "the client's exit status $client_status: $(cat "$dir/client-log.txt" "$dir/client-out.txt" 2>/dev/null)"
for log in "$dir/log.txt" "$dir/client-log.txt"; do
    expect_text "$log" "legacynet greeting 'hello from the server' from player 0"
    grep -qE -- "^[0-9]+ passed, 0 failed$" "$log" || fail "$(basename "$log"): $(grep -E "FAILED|passed," "$log")"
    for report in "Error running" "Unable to find" "could not be loaded from the resource file" "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
        expect_no_text "$log" "$report"
    done
done
expect_text "$dir/log.txt" "legacynet reply 'thanks from player 1' from player 1"
expect_text "$dir/log.txt" "legacynet OnServerInitialized"
expect_text "$dir/log.txt" "legacynet OnPlayerConnected 1"
expect_text "$dir/client-log.txt" "legacynet OnConnectedToServer"
expect_status 0

fi

case_done
echo "$cases player cases, $failures failed, $SECONDS s ($(printf '%s\n' "${case_times[@]}" | case_mean) s a case); the slowest:"
printf '%s\n' "${case_times[@]}" | sort -rn | head -12 | awk '{ printf "  %4d s  %s\n", $1, $2 }'
if [ -n "${QUARN_PLAYER_LANE:-}" ]; then
    report=$QUARN_PLAYER_REPORTS/lane-$QUARN_PLAYER_LANE
    [ "$QUARN_PLAYER_LANE" != alone ] || report=$QUARN_PLAYER_REPORTS/alone
    printf '%s\n' "${case_times[@]}" >"$report.times"
    echo "$cases $failures" >"$report.summary"
fi
[ "$failures" -eq 0 ]
