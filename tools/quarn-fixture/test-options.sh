#!/usr/bin/env bash
# quarn-fixture's usage errors from outside: a set without its folder, an unknown
# option, an option without its value and a value the option refuses each end with
# status 1 and a line that names what is wrong and what is taken instead.
# Usage: test-options.sh <quarn-fixture>
set -uo pipefail
fixture=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect_refused "<line>" <arguments...>: status 1, the line on standard error, nothing written.
expect_refused() {
    local line=$1
    shift
    rm -rf "$work/out"
    "$fixture" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"
    local status=$?
    [ "$status" -eq 1 ] || fail "quarn-fixture $*: status $status, expected 1"
    grep -qxF -- "$line" "$work/stderr.txt" || fail "quarn-fixture $*: standard error lacks '$line': $(cat "$work/stderr.txt")"
    [ ! -e "$work/out/QuarnPlayer_Data" ] || fail "quarn-fixture $*: wrote the game"
}

expect_refused "--out DIR is missing: the folder to write the set 'sample' into" sample
expect_refused "--out DIR is missing: the folder to write the set 'sample' into" sample --scene cube
expect_refused "the sample option '--scene' does not take 'nope': --scene sample|grid|cube|lit|field|ui|text|sprites|nav|gui|terrain" \
    sample --out "$work/out" --scene nope
for count in abc 0 1000001; do
    expect_refused "the sample option '--count' does not take '$count': --count N: (field) the number of cubes, 1 to 1000000 (default 100)" \
        sample --out "$work/out" --scene field --count "$count"
done
expect_refused "the sample option '--count' needs a value: --count N: (field) the number of cubes, 1 to 1000000 (default 100)" \
    sample --out "$work/out" --scene field --count
expect_refused "unknown sample option '--bogus' (quarn-fixture sample --help lists them)" sample --out "$work/out" --bogus
expect_refused "the sample option '--occlusion' does not take 'half': --occlusion truncated|whole" sample --out "$work/out" --occlusion half
# A value the option takes still writes the game.
"$fixture" sample --out "$work/out" --scene field --count 3 >"$work/stdout.txt" 2>&1 || fail "quarn-fixture sample --count 3: $(cat "$work/stdout.txt")"
[ "$failures" -eq 0 ] && echo "fixture options: ok"
exit $((failures > 0))
