#!/usr/bin/env bash
# The bundles game run by the player in batch mode without graphics with a fresh HOME:
# its script loads the game's asset bundles from scripts, logs "N passed, 0 failed"
# and quits with status 0; the second load of the plain bundle is refused with the
# message naming it, and a sanitizer build reports nothing.
# Usage: test-bundle-game.sh <QuarnPlayer> <quarn-fixture>
set -uo pipefail
player=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
"$fixture" bundles --out "$work" >/dev/null || { echo "FAIL: quarn-fixture bundles"; exit 1; }
cp "$player" "$work/QuarnPlayer"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 120 "$work/QuarnPlayer" -batchmode -nographics >"$work/out.txt" 2>&1
status=$?
log=$work/home/.config/quarn3d/Player.log
problems=
[ "$status" -eq 0 ] || problems="$problems status $status;"
grep -qE "^[1-9][0-9]* passed, 0 failed$" "$log" 2>/dev/null || problems="$problems not every check passed;"
grep -qF "The AssetBundle 'plain.bundle' can't be loaded because another AssetBundle with the same files is already loaded." "$log" 2>/dev/null ||
    problems="$problems no refusal naming plain.bundle;"
for report in "ERROR: AddressSanitizer" "runtime error:" "ERROR: LeakSanitizer"; do
    ! grep -qF "$report" "$work/out.txt" "$log" 2>/dev/null || problems="$problems $report;"
done
if [ -n "$problems" ]; then
    echo "FAIL:$problems"
    cat "$work/out.txt" "$log"
    exit 1
fi
echo "bundles game: $(grep -E 'passed, 0 failed$' "$log")"
