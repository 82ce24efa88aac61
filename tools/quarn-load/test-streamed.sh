#!/bin/sh
# Writes the "streamed" fixture set and loads it with quarn-load --assets: the cube's
# bytes come from streamed.resS through the upload manager ("uploaded=1"). Without the
# resource file, or with a stored path outside the game's data, the read fails with
# the manager's message, nothing is read and the run still exits 0.
#   test-streamed.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-streamed

run_case() {
    case_name="$1"
    shift
    rm -rf "$work/set"
    "$fixture" streamed --out "$work/set" "$@" >/dev/null || fail "quarn-fixture streamed $*"
}

load_set() {
    "$load" --assets "$work/set/streamed.assets" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "loading exits $status, not 0"
}

run_case "streamed"
load_set
expect_line "texture streamed-sky Cubemap 8x8 uploaded=1"
expect_no_line "async texture load: failed"

run_case "no resource file"
rm "$work/set/streamed.resS"
load_set
expect_line "async texture load: failed to load streamed-sky from $work/set/streamed.resS"
expect_line "texture streamed-sky Cubemap 8x8 uploaded=1"

# A stored path leading out of the data folder is refused even when the file exists.
for path in ../x /etc/hostname; do
    run_case "stream path $path"
    "$fixture" streamed --out "$work/x" >/dev/null 2>&1
    cp "$work/set/streamed.resS" "$work/x" 2>/dev/null
    "$fixture" streamed --out "$work/set" --stream-path "$path" >/dev/null || fail "quarn-fixture streamed --stream-path $path"
    load_set
    expect_line "async texture load: failed to load streamed-sky from "
    expect_line "texture streamed-sky Cubemap 8x8 uploaded=1"
done

case_name="bad option"
"$fixture" streamed --out "$work/set" --stream-size 3 >/dev/null 2>&1 && fail "an unknown option was accepted"

finish "quarn-load streamed textures from outside"
