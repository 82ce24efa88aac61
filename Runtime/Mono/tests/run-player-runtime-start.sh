#!/usr/bin/env bash
# Starts a copy of the player against data folders of every kind and checks what it
# prints and how it ends: no data folder, an unopenable runtime library, a runtime
# lacking two entry points, a runtime whose root domain cannot start, an invalid
# runtime option, a runtime the game does not ship, a missing core library, and the
# working runtime (with and without a search-path override).
# Arguments: player, working data folder, recording fake runtime, lacking fake runtime.
set -uo pipefail
player=$1 data=$2 fake=$3 lacking=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL [$case_name]: $*"
    echo "---- output ----"
    cat "$work/out.txt"
    echo "----------------"
    failures=$((failures + 1))
}

# run <case> [player arguments...]: runs $work/<case>/Player, output in out.txt.
run() {
    case_name=$1
    shift
    "$work/$case_name/Player" "$@" >"$work/out.txt" 2>&1
    status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"; }
expect_line() { grep -qxF -- "$1" "$work/out.txt" || fail "missing line: $1"; }
expect_text() { grep -qF -- "$1" "$work/out.txt" || fail "missing text: $1"; }
expect_no_text() { ! grep -qF -- "$1" "$work/out.txt" || fail "unexpected text: $1"; }

# make_case <case> <runtime library or ""> [boot option value]
make_case() {
    local dir=$work/$1 library=$2 option=${3:-latest}
    mkdir -p "$dir/Player_Data/Managed" "$dir/Player_Data/MonoBleedingEdge/x86_64" "$dir/Player_Data/MonoBleedingEdge/etc/mono"
    cp "$player" "$dir/Player"
    echo "scripting-runtime-version=$option" >"$dir/Player_Data/boot.config"
    touch "$dir/Player_Data/globalgamemanagers"
    cp "$data/MonoBleedingEdge/etc/mono/config" "$dir/Player_Data/MonoBleedingEdge/etc/mono/config"
    cp "$data/Managed/mscorlib.dll" "$dir/Player_Data/Managed/mscorlib.dll"
    [ -z "$library" ] || cp "$library" "$dir/Player_Data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"
}

# No data folder at all: the player stops before the runtime.
mkdir -p "$work/none" && cp "$player" "$work/none/Player"
run none
expect_status 1
expect_line "There is no data folder"
expect_no_text "Failed to load mono"

# A runtime library that is not a library.
make_case unopenable ""
echo "not a shared library" >"$work/unopenable/Player_Data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"
run unopenable
expect_status 1
expect_line "Unable to load mono library from $work/unopenable/Player_Data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"
expect_line "Failed to load mono"
expect_no_text "Could not load symbol"
expect_no_text "mono: function"

# A runtime lacking two names (one of them bound but never called): both reported in
# lookup order, each after its symbol error, then the lookup fails.
make_case lacking "$lacking"
run lacking
expect_status 1
expect_text "Could not load symbol mono_thread_pool_cleanup : "
expect_text "Could not load symbol mono_class_get_name : "
expect_line "mono: function mono_thread_pool_cleanup not found"
expect_line "mono: function mono_class_get_name not found"
expect_line "mono: function lookup failed"
order=$(grep -nE "^mono: function .* not found$|Could not load symbol|^mono: function lookup failed$" "$work/out.txt" |
    sed -E 's/^[0-9]+://; s/.*Could not load symbol ([a-z_]+) :.*/symbol \1/; s/^mono: function ([a-z_]+) not found$/missing \1/')
expected=$'symbol mono_thread_pool_cleanup\nmissing mono_thread_pool_cleanup\nsymbol mono_class_get_name\nmissing mono_class_get_name\nmono: function lookup failed'
[ "$order" = "$expected" ] || fail "report order: $order"
expect_no_text "Failed to load mono library"

# A runtime whose root domain cannot be created.
make_case recording "$fake"
run recording
expect_status 1
expect_line "mono: initialization failed"
expect_line "Failed to load mono"

# An invalid runtime option keeps the legacy runtime, which this game does not ship.
make_case bleeding "$data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so" bleeding
run bleeding
expect_status 1
expect_line "Invalid argument 'bleeding' specified for boot config option 'scripting-runtime-version'"
expect_line "The scripting runtime version 'legacy' is not shipped with this game (there is no $work/bleeding/Player_Data/Mono/x86_64/libmono.so): it ships only the latest one"
expect_line "Failed to load mono"

# A runtime the game does not ship, asked for on the command line or by its boot.config:
# refused with a line naming what it ships, not a failed library load.
make_case notshipped "$data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"
make_case noruntime ""
for refused in "notshipped|-scripting-runtime-version|legacy|$work/notshipped/Player_Data/Mono/x86_64/libmono.so|only the latest one" \
    "noruntime|-scripting-runtime-version|latest|$work/noruntime/Player_Data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so|no scripting runtime"; do
    IFS='|' read -r game option version library shipped <<<"$refused"
    run "$game" "$option" "$version"
    expect_status 1
    expect_line "The scripting runtime version '$version' is not shipped with this game (there is no $library): it ships $shipped"
    expect_line "Failed to load mono"
    expect_no_text "Unable to load mono library"
done

# No core library: the runtime says so itself and exits, no signal.
make_case nocorlib "$data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"
rm "$work/nocorlib/Player_Data/Managed/mscorlib.dll"
run nocorlib
expect_status 1
expect_text "mscorlib.dll"
expect_no_text "Receiving unhandled NULL exception"

# The working runtime. The empty "globalgamemanagers" then stops the engine start.
make_case shim "$data/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"
run shim
expect_status 1
expect_line "Failed to initialize player"
expect_no_text "Failed to load mono"
expect_line "Mono path[0] = '$work/shim/Player_Data/Managed'"
expect_line "Mono config path = '$work/shim/Player_Data/MonoBleedingEdge/etc'"
expect_no_text "Mono path[1]"

# An existing override folder is searched first; a missing one is ignored.
mkdir -p "$work/override"
run shim -overrideMonoSearchPath "$work/override"
expect_status 1
expect_line "Mono path[0] = '$work/override'"
expect_line "Mono path[1] = '$work/shim/Player_Data/Managed'"
run shim -overrideMonoSearchPath "$work/missing"
expect_status 1
expect_line "Mono path[0] = '$work/shim/Player_Data/Managed'"
expect_no_text "Mono path[1]"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "All player start cases behave."
