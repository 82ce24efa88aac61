#!/usr/bin/env bash
# The field benchmark against a peer engine: QuarnPlayer's field game
# (quarn-fixture sample --scene field) beside the same field built for Godot 3's runner
# (Debian's godot3-runner, a different, open-source engine; bench/peer/ holds its
# project), both windowed at 1280 x 720 under one Xvfb on Mesa's software rasterizer,
# pinned to the same cores, run alternately (ours, then the peer's) three times each.
# For every cube count and lights mode it prints a row of the medians: the two frame
# times, their ratio (ours / peer's), each one's start to first scripted frame and
# its peak resident set; then the whole table again (Markdown).
#
# A benchmark, run by hand; not a test. It installs godot3-runner from Debian when it
# is missing (the project's build, install script and tests never do).
#
# Environment:
#   PEER_BENCH_CPUS      the cores both engines run on (taskset list; default 0-3);
#                        Mesa's rasterizer gets as many threads
#   PEER_BENCH_COUNTS    the cube counts (default "1 100 1000 10000")
#   PEER_BENCH_LIGHTS    the lights modes (default "forward shadows")
#   PEER_BENCH_VARIANTS  the cubes' look: checker (the mipped checker), flat (default
#                        "checker")
#   PEER_BENCH_BATCHING  how our field stores its cubes: static (static batches, as a
#                        build combines static geometry: nothing is uploaded per frame)
#                        or dynamic (each cube its own renderer of the built-in cube,
#                        batched every frame); default static
#   PEER_BENCH_RUNS      runs of each engine per row (default 3)
#   PEER_BENCH_TABLE     a file the closing table is also written to
#   PEER_BENCH_BUILD     the optimised build folder (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cpus=${PEER_BENCH_CPUS:-0-3}
counts=${PEER_BENCH_COUNTS:-1 100 1000 10000}
lights_modes=${PEER_BENCH_LIGHTS:-forward shadows}
variants=${PEER_BENCH_VARIANTS:-checker}
runs=${PEER_BENCH_RUNS:-3}
batching=${PEER_BENCH_BATCHING:-static}
build=${PEER_BENCH_BUILD:-build/release}

case "$batching" in static | dynamic) ;; *) echo "PEER_BENCH_BATCHING must be static or dynamic" >&2; exit 2 ;; esac
case "$runs" in '' | *[!0-9]* | 0) echo "PEER_BENCH_RUNS must be a positive number" >&2; exit 2 ;; esac
for count in $counts; do
    case "$count" in '' | *[!0-9]* | 0) echo "PEER_BENCH_COUNTS: '$count' is not a positive number" >&2; exit 2 ;; esac
done
for mode in $lights_modes; do
    case "$mode" in forward | shadows) ;; *) echo "PEER_BENCH_LIGHTS: '$mode' is neither forward nor shadows" >&2; exit 2 ;; esac
done
for variant in $variants; do
    case "$variant" in checker | flat) ;; *) echo "PEER_BENCH_VARIANTS: '$variant' is neither checker nor flat" >&2; exit 2 ;; esac
done
# The number of cores the list names, for Mesa's rasterizer threads.
threads=$(python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "$cpus") || { echo "PEER_BENCH_CPUS: '$cpus' is not a core list" >&2; exit 2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
if ! command -v godot3-runner >/dev/null; then
    echo "Installing godot3-runner from Debian (the benchmark's peer only)"
    as_root apt-get install -y --no-install-recommends godot3-runner >/dev/null
fi
for tool in Xvfb taskset stdbuf python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/install-dependencies.sh" >&2; exit 2; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$build" QuarnPlayer quarn-fixture >/dev/null

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/xvfb-display" 2>"$work/xvfb.log" &
xvfb_pid=$!
number=
while [ -z "$number" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
    sleep 0.1
    number=$(cat "$work/xvfb-display" 2>/dev/null || true)
done
[ -n "$number" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 2; }
export DISPLAY=":$number"
export LP_NUM_THREADS=$threads
# The peer keeps its settings and logs under HOME: a folder of the run's own.
mkdir -p "$work/home"

# Writes the two games of one row: ours in $work/ours, the peer's project in $work/peer.
write_games() {
    local count=$1 mode=$2 variant=$3
    rm -rf "$work/ours" "$work/peer"
    mkdir -p "$work/ours" "$work/peer"
    local look=()
    [ "$variant" = flat ] && look=(--flat)
    [ "$batching" = static ] && look+=(--static-batch)
    "$build/tools/quarn-fixture/quarn-fixture" sample --scene field --count "$count" --lights "$mode" "${look[@]}" --renderers 17 \
        --out "$work/ours" >/dev/null
    cp "$build/QuarnPlayer" "$work/ours/QuarnPlayer"
    cp bench/peer/project.godot bench/peer/field.tscn "$work/peer/"
    sed -e "s/@COUNT@/$count/" -e "s/@SHADOWS@/$([ "$mode" = shadows ] && echo true || echo false)/" \
        -e "s/@FLAT@/$([ "$variant" = flat ] && echo true || echo false)/" bench/peer/field.gd >"$work/peer/field.gd"
}

# One run of one engine: prints "frame_usec=... first_frame_ms=... rss_kb=... status=...".
# Both engines' output is line-buffered (stdbuf -oL): the start is taken when the first
# frame's line arrives through the pipe, and a block-buffered engine would hand it over
# only when its buffer fills or at its exit.
run_ours() {
    (cd "$work/ours" && python3 "$root/bench/peer/run_once.py" stdbuf -oL taskset -c "$cpus" ./QuarnPlayer -screen-width 1280 \
        -screen-height 720 -screen-fullscreen 0 -logfile -)
}
run_peer() {
    HOME="$work/home" python3 "$root/bench/peer/run_once.py" stdbuf -oL taskset -c "$cpus" godot3-runner --path "$work/peer" --video-driver GLES3
}

# The median of the figures (one a line).
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
field() { # field NAME < lines
    sed -n "s/.*\\b$1=\\([-0-9.]*\\).*/\\1/p"
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a < 0 || b <= 0) print "-"; else printf "%.2f", a / b }'
}

echo "field benchmark: cores $cpus ($threads rasterizer threads), $batching batching, $runs runs each, load $(cut -d' ' -f1-3 /proc/loadavg)"
rows=()
header="| cubes | lights | look | frame ours ms | frame peer ms | frame ratio | start ours ms | start peer ms | start ratio | RSS ours MB | RSS peer MB | RSS ratio |"
rule="|---|---|---|---|---|---|---|---|---|---|---|---|"
echo "$header"
for mode in $lights_modes; do
    for variant in $variants; do
        for count in $counts; do
            write_games "$count" "$mode" "$variant"
            : >"$work/ours.txt"
            : >"$work/peer.txt"
            for ((run = 0; run < runs; ++run)); do
                run_ours >>"$work/ours.txt"
                run_peer >>"$work/peer.txt"
            done
            for engine in ours peer; do
                if grep -qv "status=0" "$work/$engine.txt" || grep -q "frame_usec=-1" "$work/$engine.txt"; then
                    echo "($engine did not finish every run of $count cubes, $mode, $variant: $(tr '\n' ';' <"$work/$engine.txt"))" >&2
                fi
            done
            ours_frame=$(field frame_usec <"$work/ours.txt" | median)
            peer_frame=$(field frame_usec <"$work/peer.txt" | median)
            ours_start=$(field first_frame_ms <"$work/ours.txt" | median)
            peer_start=$(field first_frame_ms <"$work/peer.txt" | median)
            ours_rss=$(field rss_kb <"$work/ours.txt" | median)
            peer_rss=$(field rss_kb <"$work/peer.txt" | median)
            row=$(awk -v c="$count" -v m="$mode" -v v="$variant" -v of="$ours_frame" -v pf="$peer_frame" -v fr="$(ratio "$ours_frame" "$peer_frame")" \
                -v os="$ours_start" -v ps="$peer_start" -v sr="$(ratio "$ours_start" "$peer_start")" \
                -v orss="$ours_rss" -v prss="$peer_rss" -v rr="$(ratio "$ours_rss" "$peer_rss")" \
                'BEGIN { printf "| %d | %s | %s | %.2f | %.2f | %s | %.0f | %.0f | %s | %.1f | %.1f | %s |", c, m, v, of / 1000, pf / 1000, fr, os, ps, sr, orss / 1024, prss / 1024, rr }')
            echo "$row"
            rows+=("$row")
        done
    done
done
echo
echo "Medians of $runs runs each, ours and the peer's alternately, on cores $cpus; load at the end $(cut -d' ' -f1-3 /proc/loadavg)."
table=$(printf '%s\n' "$header" "$rule" "${rows[@]}")
echo "$table"
if [ -n "${PEER_BENCH_TABLE:-}" ]; then
    printf '%s\n' "$table" >"$PEER_BENCH_TABLE"
fi
