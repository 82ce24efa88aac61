#!/bin/sh
# Drives quarn-load's caching run as a new user would, on the sample game of the
# company Acme and the product Demo under a cache folder of its own (XDG_CACHE_HOME):
# another game's expired cache is deleted, an unexpired one stays and is listed in the
# cache index, an abandoned download in "Temp" is deleted, one whose "__lock" another
# process holds stays, and the game's own cache reports the summed sizes of its
# version folder's files.
#   test-caching.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-caching

game="$work/game"
"$fixture" sample --out "$game" --company Acme --product Demo >/dev/null || { echo "FAILED: quarn-fixture sample"; exit 1; }
root="$work/cache/quarn3d"
now=$(date +%s)
hash=00112233445566778899aabbccddeeff

# version <folder> <last use>: a version folder with two bundle files and its info file.
version() {
    mkdir -p "$1"
    printf 'bundle bytes' >"$1/Level.bundle"
    printf 'more' >"$1/Level.bundle.resS"
    printf -- '-1\n%s\n2\nLevel.bundle\nLevel.bundle.resS\n' "$2" >"$1/__info"
}
version "$root/Acme_Demo/Level/$hash" "$now"
version "$root/GameA/Level/$hash" "$now"
printf '1000\n1\n0\n' >"$root/GameA/__info"
version "$root/GameB/Level/$hash" "$now"
expires=$((now + 100000))
printf '%s\n1\n0\n' "$expires" >"$root/GameB/__info"
mkdir -p "$root/Temp/leftover" "$root/Temp/held"
printf 'partial' >"$root/Temp/leftover/Level.bundle"

# Another player's download in progress: its "__lock" held until released.
mkfifo "$work/locked" "$work/release"
flock -x "$root/Temp/held/__lock" sh -c "echo held >'$work/locked'; read line <'$work/release'" &
holder=$!
read line <"$work/locked"

XDG_CACHE_HOME="$work/cache" "$load" --caching "$game/QuarnPlayer_Data" >"$work/out" 2>&1
status=$?
echo done >"$work/release"
wait "$holder"
[ "$status" -eq 0 ] || fail "exit status $status, not 0"

bytes=$(cat "$root/Acme_Demo/Level/$hash"/* | wc -c)
expect_pattern "^cache Acme_Demo $bytes [0-9]+\$"
expect_count 1 "cache "
expect_line "index GameB $(cat "$root/GameB/Level/$hash"/* | wc -c) $expires"
expect_no_line "GameA"
[ ! -e "$root/GameA" ] || fail "the expired cache GameA is still there"
[ -e "$root/GameB/Level/$hash/Level.bundle" ] || fail "the cache GameB is gone"
[ ! -e "$root/Temp/leftover" ] || fail "the abandoned download is still there"
[ -e "$root/Temp/held" ] || fail "the locked download is gone"
# The game's own cache info file, written once its index was read.
[ -f "$root/Acme_Demo/__info" ] || fail "no cache info file in Acme_Demo"

finish "quarn-load caching from outside"
