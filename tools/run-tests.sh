#!/usr/bin/env bash
# Installs what is needed, builds the engine with AddressSanitizer and
# UndefinedBehaviorSanitizer (tests, benchmarks and fuzzers; clang), and runs every test.
# Each phase prints its wall time and, for builds, its ccache hits; a table of the
# phases closes the run.
#   QUARN_UNITY_BUILD=OFF            build the test builds file by file
#   QUARN_PRECOMPILE_TEST_HEADERS=OFF  no precompiled test framework header
#   QUARN_CCACHE_DEPEND=1|0          ccache's depend mode always or never (default:
#                                    when the cache is empty; see below)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
build=build/test
check=build/check
tsan=build/tsan
# The test builds batch the sources of the areas that allow it and precompile the
# test framework header (cmake/QuarnBuildSpeed.cmake); the suite passes either way.
export QUARN_UNITY_BUILD=${QUARN_UNITY_BUILD:-ON}
export QUARN_PRECOMPILE_TEST_HEADERS=${QUARN_PRECOMPILE_TEST_HEADERS:-ON}
speed_options=(-DQUARN_UNITY_BUILD="$QUARN_UNITY_BUILD" -DQUARN_PRECOMPILE_TEST_HEADERS="$QUARN_PRECOMPILE_TEST_HEADERS")
# Line tables (-g1) are all that the sanitizers' reports and the crash handler read; full
# debug information makes the test builds about a fifth slower to compile. The engine's
# libraries at -O1, the sanitizers' own recommendation: a cold sanitizer build takes 18 %
# less CPU time than at -O2 (1,605 against 1,958 CPU-seconds), and the suite's time is
# the same. (The ThreadSanitizer build's at -O0: tsan_build says why.)
optimised=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
# The test binaries' own sources unoptimised (cmake/QuarnBuildSpeed.cmake says why).
speed_options+=(-DQUARN_TEST_CODE_OPTIMIZATION=-O0)
# ... and without UndefinedBehaviorSanitizer, which the engine's libraries keep
# (cmake/QuarnBuildSpeed.cmake says why).
speed_options+=(-DQUARN_TEST_CODE_UBSAN=OFF)

# ccache's depend mode when the cache is empty (QUARN_CCACHE_DEPEND=auto, the default;
# 1 always, 0 never): a compilation that misses runs the compiler once and takes the
# included files from its dependency file (-MD, which every build here writes), instead
# of running the preprocessor first to look for a hit on the preprocessed text; that
# first pass is about an eighth of each cold compilation (13.4 against 11.6
# CPU-seconds for a batch of the renderers, 9.2 against 7.6 for twelve sources of the
# source check). Only direct hits remain (the same sources, in any folder:
# cmake/QuarnCompilerCache.cmake): with a cache of other trees, where many sources miss
# directly and hit on their preprocessed text (headers that differ in comments, for
# one), it stays off.
if command -v ccache >/dev/null; then
    case ${QUARN_CCACHE_DEPEND:-auto} in
    1) export CCACHE_DEPEND=1 ;;
    auto)
        if [ "$(ccache --print-stats 2>/dev/null | awk '$1 == "files_in_cache" {print $2}')" = "0" ]; then
            export CCACHE_DEPEND=1
        fi
        ;;
    esac
fi
ccache_depend=off
[ -z "${CCACHE_DEPEND:-}" ] || ccache_depend=on

# --- phase bookkeeping --------------------------------------------------------------
phase_names=()
phase_seconds=()
phase_cpu=()
phase_cache=()
run_start=$(date +%s.%N)

# cpu_seconds <shell pid>: the user and system time of that shell's ended and waited-for
# children (and theirs), from /proc: a phase's CPU time is the difference across it.
# A machine shared with other work stretches wall times; CPU time is what a run costs
# wherever it runs (docs/testing.md, "Time budget").
clock_ticks=$(getconf CLK_TCK)
cpu_seconds() {
    awk -v tick="$clock_ticks" '{sub(/^.*\) /, ""); printf "%.1f", ($14 + $15) / tick}' "/proc/$1/stat"
}

# phase "name" command...: runs the command, prints and records its wall and CPU time.
phase() {
    local name=$1
    shift
    echo "=== $name"
    local start cpu_start
    start=$(date +%s.%N)
    cpu_start=$(cpu_seconds $$)
    phase_cache_note="-"
    "$@"
    local seconds cpu
    seconds=$(echo "$(date +%s.%N) $start" | awk '{printf "%.1f", $1 - $2}')
    cpu=$(echo "$(cpu_seconds $$) $cpu_start" | awk '{printf "%.1f", $1 - $2}')
    phase_names+=("$name")
    phase_seconds+=("$seconds")
    phase_cpu+=("$cpu")
    phase_cache+=("$phase_cache_note")
    echo "=== $name: ${seconds} s, ${cpu} CPU-seconds, $(disk_free) free"
}

# The space left where the builds go: the three builds hold about 20 GB at their
# largest (docs/testing.md), and a full disk fails them in ways far from the cause.
disk_free() {
    df -h --output=avail . | tail -1 | tr -d ' '
}
echo "disk: $(disk_free) free in $root"

# Each build folder logs its own compilations (cmake/QuarnCompilerCache.cmake);
# the log is emptied before a build so that it holds that build's alone.
ccache_reset() {
    rm -f "$1/ccache-stats.log"
}

# Prints the build's ccache statistics (ccache -s for this build only) and keeps
# "hits/compilations" for the phase table.
ccache_report() {
    local log=$1/ccache-stats.log
    if ! command -v ccache >/dev/null || [ ! -f "$log" ]; then
        echo "ccache: not used"
        return
    fi
    echo "ccache, this build ($log):"
    CCACHE_STATSLOG="$log" ccache --show-log-stats
    ccache_note "$1"
}

# ccache_note <build folder> [log]: the phase table's note from the build's log.
ccache_note() {
    local log=${2:-$1/ccache-stats.log}
    if [ -f "$log" ]; then
        phase_cache_note=$(awk '/^#/ {n++} /^(direct|preprocessed)_cache_hit$/ {h++}
            END {printf "%d/%d hits (%.0f%%)", h, n, n ? 100 * h / n : 0}' "$log")
    fi
}

# --- phases ---------------------------------------------------------------------------
install_check() {
    tools/install-dependencies.sh
}

# The areas' includes against the layer table (docs/layers.md); seconds, so first.
layer_check() {
    python3 tools/check-layers.py
}

# The test build compiles with clang: it compiles the test code in about 60 % of
# GCC's time and the libraries no slower, and its libFuzzer coverage lets the test build
# carry the fuzzers (QUARN_BUILD_FUZZERS; the engine built once for tests and fuzzers,
# their coverage on the engine's sources only). The header and source check keeps GCC,
# the default build's compiler (below).
configure() {
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=address,undefined \
        -DQUARN_BUILD_FUZZERS=ON "${speed_options[@]}" "${optimised[@]}"
}

asan_build() {
    ccache_reset "$build"
    ninja -C "$build" -j "$jobs"
    ccache_report "$build"
}

# Every public header compiled on its own, and every source that the ASan build
# batches behind another compiled on its own, front end only
# (cmake/QuarnHeaderCheck.cmake): a source that uses a name only another source of its
# batch brought along builds batched and fails the default file-by-file build, as a
# test of the shaders did. Of the ways to compile file by file in one of the test
# command's builds this is the cheapest that covers engine, test and tool sources (the
# tools, the first source of each batch and the sources with flags of their own are
# compiled alone by the ASan build itself): the ThreadSanitizer build compiles only
# the threaded suites' test sources, and the ASan build without
# batching would add about 1,700 CPU-seconds (each source's code generation on top of
# parsing it anew), the check about 1,350 cold (about six times the header check) and
# little with a warm cache. README "Build speed" has the figures.
# With GCC's front end, in a folder of its own configured as the test build but for the
# compiler (and without the fuzzers): GCC is the default build's compiler, so what the
# check passes builds file by file by default; it builds nothing but the two checks (and
# the precompiled test header the test sources' checks use).
header_check() {
    cmake -S . -B "$check" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=address,undefined \
        "${speed_options[@]}" "${optimised[@]}" >/dev/null
    ccache_reset "$check"
    ninja -C "$check" -j "$jobs" quarn_header_check quarn_source_check
    ccache_report "$check"
}

# ctest's own log of the run gives each test's time; the ten slowest are listed.
# Two tests more than cores at once: on 2 cores a pass with one test a core kept them
# 1.1 busy (146 CPU-seconds in 133 s), its tests waiting on the disk (each shard loads
# a test program of some 200 MB) and on the tools and servers they start.
# suite_pass name [ctest options...]
suite_pass() {
    local log=$build/ctest-$1.log
    shift
    # A test that fails is run up to twice more, and fails the pass only if it fails all
    # three times: LeakSanitizer's exit check can crash in its own tracer thread ("Tracer
    # caught signal 11") after every test of the process passed, once in four runs of a
    # graphics shard on a loaded machine and, on two busy cores, twice in a row. The
    # failures' output stays in the log.
    ctest --test-dir "$build" --output-on-failure -j "$((jobs + 2))" --timeout 300 --repeat until-pass:3 "$@" | tee "$log"
    echo "Slowest tests:"
    # awk reads its whole input: with pipefail, head would end sort with SIGPIPE.
    grep -E ' Test +#[0-9]+: .* sec$' "$log" | sed -E 's/^.* Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 s  \1/' |
        sort -rn | awk 'NR <= 10 {print "  " $0}'
}

# intercept_tls_get_addr=0: AddressSanitizer's record of dynamic thread-local blocks
# (those of libraries loaded at run time, such as the GL driver's) can hold a block it
# guessed from a false header, and LeakSanitizer's exit check then crashes reading it in
# its tracer thread ("Tracer caught signal 11" after "DTLS 14 at 0x2a27-0x1800003b29"
# with verbosity=1:log_threads=1), every time for some sets of tests in one process
# under the system heap. Without the record those blocks are not scanned, which can only
# add reports, never hide one; both suite passes report none.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The managed runtime: no gdb dump on its aborts, and its own leaks (and those of the
# GL driver and SDL) are not ours.
export MONO_DEBUG=${MONO_DEBUG:-no-gdb-backtrace}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan-suppressions.txt}
# Mesa's software rasterizer draws on the calling thread instead of a pool of its own:
# with its pool (one thread per core) LeakSanitizer's exit check crashed in its tracer
# thread ("Tracer caught signal 11") on every run of a graphics test shard on two and on
# four cores, after all of the shard's tests had passed.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

suite_engine_allocators() {
    suite_pass engine
}

# Once more with the system-heap allocators ("-systemallocator"), so that every block
# the engine hands out is a block of the C library's heap that the sanitizers check.
# Only the test binaries' tests (label "unit"): the tests that run tools and the player
# from outside do not read QUARN_TEST_ALLOCATOR and would only repeat themselves.
suite_system_heap() {
    QUARN_TEST_ALLOCATOR=system suite_pass system -L unit
}

# The player started from outside: its graphics device start-up (threading options,
# SIGTERM, exit codes), then beside the sample game and its variations. One after the
# other: the splash case captures the window while the splash shows, and it missed it
# once with the graphics device checks' players drawing at the same time. The sample's
# cases run in lanes side by side on machines of eight cores or more (one per four
# cores, QUARN_PLAYER_LANES; the splash cases alone first): tools/test-player.sh.
player_checks() {
    tools/test-gfx-device-player.sh "$build/QuarnPlayer"
    tools/test-player.sh "$build"
}

# The job system, the lock-free containers, the reader-writer lock, the instance-id
# table and the other tests of several threads once more under ThreadSanitizer: the
# runs of tools/thread-sanitizer-tests.txt. Only their test binaries are built, each
# with only the test sources of the suites it runs (QUARN_THREAD_TESTS_ONLY).
# With GCC: clang 14 links its ThreadSanitizer runtime statically, and that runtime
# defines the global operator new and delete that the engine defines (the link fails);
# with its shared runtime instead (-shared-libsan) the threads tests crashed at start.
# The engine's libraries unoptimised: at -O0 every memory access the source makes is
# one that ThreadSanitizer sees (none is kept in a register or merged away), and on a
# loaded 15-core machine the build took 946 CPU-seconds against 1,057 at -O1 while the
# table's runs took 77 against 68 (docs/testing.md, "Time budget").
tsan_table=tools/thread-sanitizer-tests.txt
tsan_build() {
    # (Run beside the phases, where a failing command does not end the function by itself:
    # each returns its status.)
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=thread -DQUARN_BUILD_BENCHMARKS=OFF \
        -DQUARN_THREAD_TESTS_ONLY=ON "${speed_options[@]}" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" || return
    ccache_reset "$tsan"
    local targets
    targets=$(grep -v '^#' "$tsan_table" | awk 'NF {n = split($1, p, "/"); print p[n]}' | sort -u)
    # shellcheck disable=SC2086
    ninja -C "$tsan" -j "$jobs" $targets || return
    ccache_report "$tsan"
}

# Each run of the table, as many at once as there are cores (each program's tests use a
# few threads, and one at a time left a core of two idle for the whole run); their
# output is printed in the table's order once all have ended. A run that fails, or whose
# filter selects no test (so that a renamed suite cannot drop out unseen), fails the
# phase.
tsan_run() {
    local runs=$tsan/runs binary filter options count=0 index status failed=0
    rm -rf "$runs"
    mkdir -p "$runs"
    while read -r binary filter options; do
        case $binary in '' | '#'*) continue ;; esac
        count=$((count + 1))
        echo "--- $binary $filter $options" >"$runs/$count.head"
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
            wait -n || true
        done
        # shellcheck disable=SC2086
        (
            status=0
            TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "$tsan/$binary" --gtest_filter="$filter" $options \
                --gtest_brief=1 </dev/null >"$runs/$count.out" 2>&1 || status=$?
            echo "$status" >"$runs/$count.status"
        ) &
    done <"$tsan_table"
    wait
    for ((index = 1; index <= count; index++)); do
        cat "$runs/$index.head"
        status=1
        [ ! -f "$runs/$index.status" ] || read -r status <"$runs/$index.status"
        if [ "$status" != 0 ]; then
            cat "$runs/$index.out"
            failed=1
        elif grep -q '^\[==========\] 0 tests from' "$runs/$index.out"; then
            tail -n 2 "$runs/$index.out"
            echo "the filter selects no test"
            failed=1
        else
            tail -n 2 "$runs/$index.out"
        fi
    done
    return "$failed"
}

# The engine's readers of outside bytes (serialized files, archives, images, shaders,
# materials, meshes, textures, script fields and more; tools/run-fuzz.sh lists them)
# against fuzzed input (libFuzzer, on the engine's system heap), seeded with files of
# the engine's own writers: each core's lane (at most six) fuzzes for 60 seconds, every
# fuzzer that runs for at least 10 seconds; on fewer cores a rotating set of them runs
# (the run names it). QUARN_FUZZ_LONG=1 runs every fuzzer for QUARN_FUZZ_LONG_SECONDS
# (default 300) instead. The fuzz program is the test build's (build/test/fuzzers),
# built with the rest of it.
fuzz_run() {
    if [ "${QUARN_FUZZ_LONG:-0}" = "1" ]; then
        QUARN_FUZZ_EACH="${QUARN_FUZZ_LONG_SECONDS:-300}" tools/run-fuzz.sh 60 "$build"
    else
        tools/run-fuzz.sh 60 "$build"
    fi
}

# The ThreadSanitizer build and then its run go beside the phases after the ASan build,
# at the lowest priority (nice 19): they take the cores that the checks and the suites
# leave idle and above all those of the player cases (which wait on the player most of
# the time), without slowing those phases. On 2 cores the run, one test program at a
# time and mostly on one core, took about 80 s after the player cases; beside them it
# takes none of the run's wall time when the build ends early enough. The run's tests
# wait on latches and counters, never on the clock, so a lower priority only makes them
# take longer. The output of each goes to a log, printed by the phase that waits for
# them ("(the rest)": the part that the phases before left to do).
beside=$build/beside
beside_start() {
    rm -rf "$beside"
    mkdir -p "$beside"
    # The build holds this lock until it ends, so that its phase can wait for it (taken
    # here, before the build starts). It is not the test command's child (started from a
    # shell that ends at once), so that its CPU time stays out of the phase during which
    # it ends: the phases' CPU times are the command's children's (cpu_seconds), the
    # build's is its own.
    exec 5>"$beside/tsan.lock"
    flock 5
    (
    (
        self=$BASHPID
        renice -n 19 -p "$self" >/dev/null || true
        # timed <name> <command...>: the command's output to <name>.log, then its status,
        # wall time and CPU time to <name>.status.
        timed() {
            local name=$1 start cpu_start status=0
            shift
            start=$(date +%s.%N)
            cpu_start=$(cpu_seconds "$self")
            "$@" >"$beside/$name.log" 2>&1 || status=$?
            echo "$status $(echo "$(date +%s.%N) $start" | awk '{printf "%.1f", $1 - $2}')" \
                "$(echo "$(cpu_seconds "$self") $cpu_start" | awk '{printf "%.1f", $1 - $2}')" >"$beside/$name.status"
        }
        timed tsan tsan_build 5>&-
        # The run only after a build that passed (a failed build is reported as such).
        tsan_status=1
        read -r tsan_status _ <"$beside/tsan.status"
        [ "$tsan_status" != 0 ] || timed tsan-run tsan_run 5>&-
    ) &
    echo $! >"$beside/pid"
    )
    beside_pid=$(cat "$beside/pid")
    exec 5>&-
    # A failing phase ends the run: the build beside it ends with it, its compilers too.
    # (The trap's own status must not become the run's: "|| true".)
    trap 'kill $(process_tree "$beside_pid") 2>/dev/null || true' EXIT
}

# process_tree <pid>: the process and all of its descendants, parents first.
process_tree() {
    local child
    echo "$1"
    for child in $(pgrep -P "$1"); do
        process_tree "$child"
    done
}

# beside_report <name> <label> [build folder [ccache log]]: prints the log of the work
# beside, its wall time and CPU time, keeps them for the closing table, and returns its
# status (1 when it left none: it was ended, or never started).
beside_lines=()
beside_cpu=0
beside_report() {
    local status=1 seconds="?" cpu="?"
    [ ! -f "$beside/$1.status" ] || read -r status seconds cpu <"$beside/$1.status"
    cat "$beside/$1.log" 2>/dev/null || true
    echo "$2: $seconds s in all, $cpu CPU-seconds, beside the phases before"
    beside_lines+=("$(printf '  %-34s %8s s %9s' "$2, beside (in all)" "$seconds" "$cpu")")
    [ "$cpu" = "?" ] || beside_cpu=$(echo "$beside_cpu $cpu" | awk '{printf "%.1f", $1 + $2}')
    [ -z "${3:-}" ] || ccache_note "$3" "${4:-}"
    return "$status"
}
tsan_wait() {
    flock "$beside/tsan.lock" true
    trap - EXIT
    beside_report tsan "TSan build" "$tsan" || return
    echo "=== TSan run"
    beside_report tsan-run "TSan run"
}

phase "install check" install_check
phase "layer check" layer_check
phase "configure" configure
phase "ASan build" asan_build
beside_start
phase "header and source check" header_check
phase "suite pass 1 (engine allocators)" suite_engine_allocators
phase "suite pass 2 (system heap)" suite_system_heap
phase "player from outside" player_checks
phase "TSan build and run (the rest)" tsan_wait
phase "fuzz run" fuzz_run

echo
echo "Phases ($jobs jobs, unity build $QUARN_UNITY_BUILD, precompiled test header $QUARN_PRECOMPILE_TEST_HEADERS, ccache depend mode $ccache_depend):"
printf '  %-34s %10s %9s   %s\n' "" "wall" "CPU-s" "ccache"
for i in "${!phase_names[@]}"; do
    printf '  %-34s %8s s %9s   %s\n' "${phase_names[$i]}" "${phase_seconds[$i]}" "${phase_cpu[$i]}" "${phase_cache[$i]}"
done
[ "${#beside_lines[@]}" -eq 0 ] || printf '%s\n' "${beside_lines[@]}"
printf '  %-34s %8s s %9s\n' "total" "$(echo "$(date +%s.%N) $run_start" | awk '{printf "%.1f", $1 - $2}')" "$(echo "$(cpu_seconds $$) $beside_cpu" | awk '{printf "%.1f", $1 + $2}')"
echo "Builds: $(du -sh "$build" "$check" "$tsan" 2>/dev/null | awk '{print $2 " " $1}' | paste -sd, - | sed 's/,/, /g'); $(disk_free) free."
echo "All tests passed."
