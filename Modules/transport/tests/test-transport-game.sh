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
# The player's inet sockets that listen: "address:port" in the kernel's hex form,
# one a line (UDP sockets that are bound, TCP ones in the listening state).
listening_sockets() {
    local inodes
    inodes=$(for fd in /proc/"$pid"/fd/*; do readlink "$fd" 2>/dev/null; done | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')
    [ -n "$inodes" ] || return 0
    for table in udp udp6 tcp tcp6; do
        awk -v inodes="$inodes" -v tcp="$([ "${table#tcp}" != "$table" ] && echo 1 || echo 0)" '
            BEGIN { n = split(inodes, list, "\n"); for (i = 1; i <= n; i++) mine[list[i]] = 1 }
            NR > 1 && ($10 in mine) && (tcp == 0 || $4 == "0A") { print $2 }
        ' /proc/net/"$table" 2>/dev/null
    done
}
# Loopback in the kernel's hex form: 127.0.0.1, ::1 and ::ffff:127.0.0.1.
is_loopback() {
    case ${1%%:*} in
        0100007F | 00000000000000000000000001000000 | 0000000000000000FFFF00000100007F) return 0 ;;
    esac
    return 1
}
# The summary, waited for at most 120 s; meanwhile no socket of the player may listen
# beyond 127.0.0.1.
seen=0
for _ in $(seq 1 6000); do
    grep -q -E -- "^[0-9]+ passed, [0-9]+ failed$" "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the player ended before its summary"
    for socket in $(listening_sockets); do
        seen=$((seen + 1))
        is_loopback "$socket" || fail "the player listens beyond 127.0.0.1: $socket"
    done
    sleep 0.02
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
echo "transport game passed: $summary ($seen listening sockets seen, all on 127.0.0.1)"
