#!/usr/bin/env bash
# The transport game run by the player in batch mode without graphics: its script
# connects two hosts on 127.0.0.1, exchanges reliable, unreliable, fragmented and
# state-update messages, checks the transport's threads, disconnects, shuts the
# transport down and logs "N passed, M failed"; every check passes, and the player,
# still running, ends with status 0 on SIGTERM.
# Usage: test-transport-game.sh <QuarnPlayer> <quarn-fixture>
set -uo pipefail
player=$1
fixture=$2
work=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$fixture" transport --out "$work" >/dev/null || { echo "FAIL: quarn-fixture transport"; exit 1; }
cp "$player" "$work/QuarnPlayer"
mkdir -p "$work/home"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/QuarnPlayer" -batchmode -nographics >"$work/out.txt" 2>&1 &
pid=$!
log=$work/home/.config/quarn3d/Player.log
fail() {
    echo "FAIL: $1"
    cat "$work/out.txt" "$log" 2>/dev/null
    exit 1
}
# The summary, waited for at most 120 s.
for _ in $(seq 1 600); do
    grep -q -E -- "^[0-9]+ passed, [0-9]+ failed$" "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the player ended before its summary"
    sleep 0.2
done
summary=$(grep -m1 -E -- "^[0-9]+ passed, [0-9]+ failed$" "$log") || fail "no summary"
case "$summary" in
    *" passed, 0 failed") ;;
    *) fail "$summary" ;;
esac
passed=${summary%% *}
[ "$passed" -ge 20 ] || fail "only $passed checks ran"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "status $status after SIGTERM"
echo "transport game passed: $summary"
