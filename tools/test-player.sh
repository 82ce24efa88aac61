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
[ -x "$player" ] && [ -x "$fixture" ] && [ -x "$capture_match" ] || { echo "build QuarnPlayer, quarn-fixture and capture-match in $build first"; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}

# Lanes: without a display of the caller's, the cases run in $QUARN_PLAYER_LANES copies
# of this script side by side (default one per four cores, at most four; 1 runs them
# all here, one after the other), each with an X server of its own. Every copy walks the
# groups of cases (the "if lane_takes" blocks of the files in tools/player-cases) in
# order and runs each group it claims first, so the lanes stay busy until the last group. Groups marked "alone" run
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
# case_files: the files of cases, in the order they run (each a run of groups: a new
# group goes at the end of the file whose cases it joins, docs/testing.md).
case_files=()
for case_group in startup vulkan-device startup-options gl-device xr cube-scenes particles terrain-and-bindings \
    lit-and-gi tools audio-and-animation web-and-video physics-and-networking; do
    case_files+=("$root/tools/player-cases/$case_group.sh")
done
# group_names[N]: the case names of group N, read from the case files.
group_names=()
if [ -n "${QUARN_PLAYER_CASES:-}" ]; then
    while IFS=: read -r group names; do
        group_names[group]=$names
    done < <(awk '/^if lane_takes/ { g++ }
        g > 0 { line = $0; while (match(line, /make_case "?[^ ;"]+/)) { name = substr(line, RSTART + 10, RLENGTH - 10)
            gsub(/"/, "", name); names[g] = names[g] " " name; line = substr(line, RSTART + RLENGTH) } }
        END { for (i = 1; i <= g; i++) print i ":" names[i] }' "${case_files[@]}")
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
# Folders open to every user, outside the build (see open_case).
open_folders=()
cleanup() {
    xvfb_stop
    rm -rf "$work" "${open_folders[@]}"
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

# open_case: for a case whose player runs as an unprivileged user, who may reach
# nothing below the clone (a clone below a folder only its owner may enter, such as
# root's home or a folder made by mktemp -d): the case's folder moves into a fresh folder
# open to every user, its usual path ($work/<case>) a link to it, and $dir its new place.
# $open_suppressions is a copy of the leak suppressions that user can read.
open_case() {
    local open
    open=$(mktemp -d /tmp/quarn-player-case.XXXXXX) || { fail "no folder for the case under /tmp"; return 1; }
    open_folders+=("$open")
    chmod 755 "$open"
    mv "$dir" "$open/$case_name" || { fail "cannot move the case to $open"; return 1; }
    ln -s "$open/$case_name" "$dir"
    dir=$open/$case_name
    chmod 755 "$dir"
    open_suppressions=$open/lsan-suppressions.txt
    cp "$root/tools/lsan-suppressions.txt" "$open_suppressions"
    chmod 644 "$open_suppressions"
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

# follow <file>: the file's lines as they come, until the player ends. Looked at every
# tenth of a second: at tail's own interval (a second) a file the player had yet to make
# was opened up to two seconds after the player wrote it, and a player that had ended
# was seen up to a second late, while it went on drawing or the case waited: in three
# lanes side by side, 670 s of the cases' time and 568 CPU-seconds against 809 and 667.
follow() {
    tail -s 0.1 --pid="$pid" -n +1 -F "$1" 2>/dev/null
}

# wait_for <file> <text>: returns once the file holds the text, or the player ended.
wait_for() {
    grep -qF -m1 -- "$2" < <(follow "$1")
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
# the message). $4, when given, is the most pixels allowed to differ; $5 a rectangle
# "x0,y0,x1,y1" of the window, the only part compared.
capture_until_match() {
    local golden="$root/tools/quarn-fixture/golden/$1.png" matched=1 attempt most=() within=()
    [ -z "${4:-}" ] || most=("$4")
    [ -z "${5:-}" ] || within=(--within "$5")
    for attempt in $(seq "${3:-8}"); do
        [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null || break
        QUARN_REGENERATE_GOLDEN_IMAGES=0 "$capture_match" "${within[@]}" "$dir/window.xwd" "$golden" "${most[@]}" >"$dir/match.txt" && { matched=0; break; }
        sleep 0.25
    done
    [ -s "$dir/window.xwd" ] || fail "no $2 window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$matched" -eq 0 ] || "$capture_match" "${within[@]}" "$dir/window.xwd" "$golden" "${most[@]}" >"$dir/match.txt" ||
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
# vulkan_check <golden> [captures] [most differing pixels] [rectangle]: the Vulkan window
# against the golden image the GL case matches (the same rule, no image of its own, or at
# most that many pixels off by more than 1; captured up to [captures] times, default 8;
# only the rectangle "x0,y0,x1,y1" of the window when one is given), then the
# player stopped; it ran on Vulkan, no program fell back ("Shader
# Unsupported"), neither the device nor the layer reported an error, and it ended in order.
vulkan_check() {
    capture_until_match "$1" Vulkan "${2:-8}" "${3:-}" "${4:-}"
    expect_text "$dir/log.txt" "Forcing GfxDevice: Vulkan"
    for report in "ERROR: AddressSanitizer" "runtime error:" "Shader Unsupported" "Vulkan error" "Validation Error"; do
        expect_no_text "$dir/log.txt" "$report"
        expect_no_text "$dir/out.txt" "$report"
    done
    expect_status 0
}
launcher=()
output=

# The cases, by group, in this order (docs/testing.md says where a new one goes).
for case_file in "${case_files[@]}"; do
    # shellcheck source=/dev/null
    . "$case_file"
done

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
