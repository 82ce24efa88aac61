#!/usr/bin/env bash
# The connect game run twice by the player in batch mode without graphics against
# quarn-web-server on 127.0.0.1 as its collector. The first run posts the
# configuration request with the session header, event batches carrying appStart,
# appInstall, deviceInfo (both with the game's bundle version) and the script's three
# custom events, and the script's exception as a crash report once at once
# ("counter":1) and again at the quit ("counter":2); performance reporting's
# startupTime carries the graphics milestone; the persisted "values" of the analytics
# service record the install.
# The second run posts appStart without appInstall. Both runs end with status 0.
# Usage: test-connect-game.sh <QuarnPlayer> <quarn-fixture> <quarn-web-server>
set -uo pipefail
player=$1
fixture=$2
server=$3
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill -TERM "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $1"
    cat "$work/out.txt" 2>/dev/null
    find "$work/home" -name Player.log -exec cat {} + 2>/dev/null
    cat "$work/server.log" 2>/dev/null
    exit 1
}

"$server" --port-file "$work/ports" --log "$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/ports" ] && break
    kill -0 "$server_pid" 2>/dev/null || fail "quarn-web-server ended"
    sleep 0.1
done
port=$(awk '/^http /{print $2}' "$work/ports")
[ -n "$port" ] || fail "no port from quarn-web-server"

"$fixture" connect --out "$work/game" --collector "http://127.0.0.1:$port/" >/dev/null || fail "quarn-fixture connect"
cp "$player" "$work/game/QuarnPlayer"
mkdir -p "$work/home"

# One run of the game; its server log part is left in $work/run<N>.log.
run() {
    local before
    before=$(wc -c <"$work/server.log")
    (cd "$work/game" && env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" ./QuarnPlayer -batchmode -nographics) >"$work/out.txt" 2>&1
    local status=$?
    [ "$status" -eq 0 ] || fail "run $1 ended with status $status"
    tail -c +"$((before + 1))" "$work/server.log" >"$work/run$1.log"
}
has() {
    grep -a -q -F -- "$2" "$work/run$1.log" || fail "run $1: the collector saw no $2"
}

run 1
grep -a -q -x "POST /config" "$work/run1.log" || fail "run 1: no configuration request"
has 1 '{"common":'
has 1 'event_count'
for text in analytics.appStart.v1 analytics.appInstall.v1 analytics.deviceInfo.v1 \
    '"name":"fixture_event_0"' '"name":"fixture_event_1"' '"name":"fixture_event_2"' analytics.transaction.v1; do
    has 1 "$text"
done
# The install and the device information carry the game's bundle version.
[ "$(grep -a -o -F '"app_ver":"2.7.1"' "$work/run1.log" | wc -l)" -ge 2 ] || fail "run 1: appInstall and deviceInfo lack the bundle version 2.7.1"
grep -a -q -x "POST /crash/connect-fixture-project" "$work/run1.log" || fail "run 1: no crash report"
has 1 '"counter":1'
has 1 '"counter":2'
# Stamped when the graphics half of the global managers, the reporter among them, has loaded.
grep -a -o 'perf\.startupTime[^}]*' "$work/run1.log" | grep -q -F '"gfx_done":' || fail "run 1: startupTime without gfx_done"
values=$(find "$work/home" -path '*/Quarn/connect-fixture-project/Analytics/values' | head -n 1)
[ -n "$values" ] || fail "no values file of the analytics service"
grep -q -F '"app_installed":true' "$values" || fail "the values file does not record the install: $(cat "$values")"

run 2
has 2 analytics.appStart.v1
if grep -a -q -F analytics.appInstall.v1 "$work/run2.log"; then
    fail "run 2 reported the install again"
fi
echo "connect game passed: two runs, $(grep -a -c -x 'POST /events' "$work/server.log") event posts"
