#!/usr/bin/env bash
# Writes the "shaders" set and probes it: a device of renderer 17 keeps the slice of
# platform 15, one of renderer 21 that of platform 18, each with two compiled
# programs; the file cut inside the packed slices prints the read error, status 1.
set -uo pipefail
fixture=$1
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$fixture" shaders --out "$work" > /dev/null || fail "quarn-fixture shaders"
[ -s "$work/shader.assets" ] || fail "no shader.assets"

expect() {
    local renderer=$1 wanted=$2 output
    output=$("$probe" "$work/shader.assets" --renderer "$renderer" 2> "$work/stderr") || fail "renderer $renderer: status $?: $output $(cat "$work/stderr")"
    [ "$output" = "$wanted" ] || fail "renderer $renderer: '$output', wanted '$wanted'"
}
expect 17 "slice_platform=15 entries=2"
expect 21 "slice_platform=18 entries=2"

# The packed slices end 8 bytes before the file's end (the dependency count and the
# baked flag follow): 40 bytes off cuts inside them.
size=$(stat -c %s "$work/shader.assets")
head -c $((size - 40)) "$work/shader.assets" > "$work/cut.assets"
output=$("$probe" "$work/cut.assets" --renderer 17 2> "$work/stderr")
status=$?
[ "$status" -eq 1 ] || fail "cut file: status $status: $output"
[ -n "$output" ] || fail "cut file: no error printed"
echo "$output" | grep -q "slice_platform" && fail "cut file: $output"
echo "ok: $output"
exit 0
