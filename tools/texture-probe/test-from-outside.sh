#!/usr/bin/env bash
# Writes the "textures" set and probes it: each of its three textures, drawn by the
# forward shader, matches its golden image; the file cut inside its last record
# prints the read error, status 1. Usage: test-from-outside.sh <quarn-fixture> <texture-probe>
set -uo pipefail
fixture=$1
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Without an X display SDL draws offscreen (EGL).
[ -n "${DISPLAY:-}" ] || export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}

"$fixture" textures --out "$work" > /dev/null || fail "quarn-fixture textures"
output=$("$probe" "$work/textures.assets" 2> "$work/stderr") || fail "status $?: $output $(cat "$work/stderr")"
# The probe's lines among the device's log.
output=$(echo "$output" | grep -E '^[a-z0-9]+ [0-9]+x[0-9]+ format=')
expected="gradient 100x60 format=4 match
dxt1 64x64 format=10 match
checker 32x32 format=5 match"
[ "$output" = "$expected" ] || fail "'$output', wanted '$expected'"

# A golden image of another texture is no match.
golden=$(dirname "$0")/../../Runtime/textures/tests/golden
mkdir "$work/golden"
cp "$golden"/*.png "$work/golden/"
cp "$golden/gradient.png" "$work/golden/checker.png"
output=$("$probe" "$work/textures.assets" --golden "$work/golden" 2> "$work/stderr")
status=$?
[ "$status" -eq 1 ] || fail "another golden image: status $status"
echo "$output" | grep -q "^checker 32x32 format=5 differs: " || fail "another golden image: $output"

# The checker's record is the file's last: 64 bytes off cut it short.
size=$(stat -c %s "$work/textures.assets")
head -c $((size - 64)) "$work/textures.assets" > "$work/cut.assets"
output=$("$probe" "$work/cut.assets" 2> "$work/stderr")
status=$?
[ "$status" -eq 1 ] || fail "cut file: status $status: $output"
[ -n "$output" ] || fail "cut file: no error printed"
echo "$output" | grep -q "checker.*match" && fail "cut file: $output"
echo "ok: $output"
exit 0
