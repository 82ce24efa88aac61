# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The physics parts, the terrain modules, the cluster and the legacy networking games.

if lane_takes; then
# The physics game with its terrain, vehicle and cloth parts, in batch mode without
# graphics: a ray cast down onto the terrain's ramp hits within 0.01 of the terrain's
# sampled height ("terrain hit Y E"), the four-wheeled body driven for two seconds moves
# more than 1 ("vehicle moved D"), and the banner pinned on one edge, lying flat at the
# start, rests below its pins ("cloth hangs H" with H below 0); SIGTERM ends it with 0.
make_case physicsparts -
"$fixture" physics --terrain --vehicle --cloth --out "$dir" >/dev/null || fail "quarn-fixture physics --terrain --vehicle --cloth"
start -- -batchmode -nographics -logfile "$dir/log.txt"
for part in "terrain hit " "vehicle moved " "cloth hangs "; do
    wait_for "$dir/log.txt" "$part"
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
awk '/^terrain hit / { d = $3 - $4; found = 1 } END { exit !(found && d * d <= 0.0001) }' "$dir/log.txt" ||
    fail "the ray missed the terrain's height: $(grep -F "terrain hit" "$dir/log.txt")"
awk '/^vehicle moved / { d = $3; found = 1 } END { exit !(found && d > 1) }' "$dir/log.txt" ||
    fail "the vehicle did not drive: $(grep -F "vehicle moved" "$dir/log.txt")"
awk '/^cloth hangs / { h = $3; found = 1 } END { exit !(found && h < 0) }' "$dir/log.txt" ||
    fail "the banner does not hang: $(grep -F "cloth hangs" "$dir/log.txt")"
for report in "Error running" "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The sample game's terrain scene in batch mode: its probe script adds a wheel collider
# and a cloth and reads back the radius and friction it set ("terrain modules wheel
# 0.75 cloth 0.25"): the classes of the vehicles' and cloth's module assemblies stand
# for their native components in a sample game as in the physics game.
make_case terrain-modules --scene terrain
start -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "terrain modules "
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "terrain modules wheel 0.75 cloth 0.25"
for report in "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/out.txt" "$report"
done
expect_status 0

fi

if lane_takes; then
# The cluster game: a master and a slave started in either order run 60 frames in
# lock-step. Both print the argument list and their roles, log the same frames (count,
# time, random number) and the same custom input, which the master sets, and quit with
# 0; the slave started first waits for its master. Both wait up to 10 s for each other
# (not the default second), so a loaded machine only makes the frames slower. Neither misses a module type or a
# built-in resource it looks up at start.
make_case cluster -
"$fixture" cluster --out "$dir" >/dev/null || fail "quarn-fixture cluster"
read -r master_port slave_port < <(python3 -c 'import socket
s = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
mkdir -p "$dir/slave/config"
env XDG_CONFIG_HOME="$dir/slave/config" timeout 180 "$dir/QuarnPlayer" -batchmode -nographics -logfile "$dir/slave/log.txt" \
    -client 0 "127.0.0.1:$master_port" "127.0.0.1:$slave_port" 10000 >"$dir/slave/out.txt" 2>&1 &
slave_pid=$!
launcher=(timeout 180 "$dir/QuarnPlayer")
start -- -batchmode -nographics -logfile "$dir/log.txt" -server 1 "127.0.0.1:$master_port" 0 10000
launcher=()
wait "$pid"
status=$?
wait "$slave_pid"
slave_status=$?
[ "$slave_status" -eq 0 ] || fail "the slave's exit status $slave_status, expected 0"
for log in "$dir/log.txt" "$dir/slave/log.txt"; do
    expect_text "$log" "Cluster Renderer Log : ARG list"
    [ "$(grep -c '^cluster frame ' "$log")" -eq 60 ] || fail "$log holds $(grep -c '^cluster frame ' "$log") frames, expected 60"
done
expect_text "$dir/log.txt" "cluster role True -1 False"
expect_text "$dir/slave/log.txt" "cluster role False 0 False"
# The frames, and the custom input the master sets each frame, as the slave sees them.
for lines in '^cluster frame ' '^cluster input '; do
    cmp -s <(grep "$lines" "$dir/log.txt") <(grep "$lines" "$dir/slave/log.txt") ||
        fail "the slave's lines differ from the master's: $(diff <(grep "$lines" "$dir/log.txt") <(grep "$lines" "$dir/slave/log.txt") | head -4)"
done
expect_text "$dir/slave/log.txt" "cluster input 60 59"
for report in "Unable to find" "could not be loaded from the resource file" "ERROR: AddressSanitizer" "runtime error:" "Exception" "timed out"; do
    expect_no_text "$dir/log.txt" "$report"
    expect_no_text "$dir/slave/log.txt" "$report"
done
expect_status 0

fi

if lane_takes; then
# The legacy networking game in two players without graphics: one started with
# -legacy-server serves on a free port of 127.0.0.1 and the other connects to it. The
# scripts hear of the server's start, the player's joining and the connection; the
# server's buffered call to everybody, its instantiated prefab and its moved scene object
# reach the client, whose answering call reaches the server; each logs what it got and
# "N passed, 0 failed", and both quit with 0 within 60 s, without a missing module type
# or built-in resource.
make_case legacynet -
"$fixture" legacynet --out "$dir" >/dev/null || fail "quarn-fixture legacynet"
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start -- -batchmode -nographics -legacy-server -legacy-port "$port" -logfile "$dir/log.txt"
server_pid=$pid
wait_for "$dir/log.txt" "legacynet server on port $port"
mkdir -p "$dir/client-config"
env XDG_CONFIG_HOME="$dir/client-config" timeout 60 "$dir/QuarnPlayer" -batchmode -nographics -legacy-port "$port" \
    -logfile "$dir/client-log.txt" >"$dir/client-out.txt" 2>&1
client_status=$?
timeout 60 tail -s 0.1 --pid="$server_pid" -f /dev/null || kill -KILL "$server_pid" 2>/dev/null
wait "$server_pid"
status=$?
[ "$client_status" -eq 0 ] || fail "the client's exit status $client_status: $(cat "$dir/client-log.txt" "$dir/client-out.txt" 2>/dev/null)"
for log in "$dir/log.txt" "$dir/client-log.txt"; do
    expect_text "$log" "legacynet greeting 'hello from the server' from player 0"
    grep -qE -- "^[0-9]+ passed, 0 failed$" "$log" || fail "$(basename "$log"): $(grep -E "FAILED|passed," "$log")"
    for report in "Error running" "Unable to find" "could not be loaded from the resource file" "ERROR: AddressSanitizer" "runtime error:" "Exception"; do
        expect_no_text "$log" "$report"
    done
done
expect_text "$dir/log.txt" "legacynet reply 'thanks from player 1' from player 1"
expect_text "$dir/log.txt" "legacynet OnServerInitialized"
expect_text "$dir/log.txt" "legacynet OnPlayerConnected 1"
expect_text "$dir/client-log.txt" "legacynet OnConnectedToServer"
expect_status 0

fi
