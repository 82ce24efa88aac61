# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The web game against the project's server and the video samples on both devices.

if lane_takes; then
# The web game (quarn-fixture web) without graphics against quarn-web-server, whose
# certificate openssl makes: every kind of request passes; the server saw the version
# header and the player's user agent. Again through QUARN_PROXYSERVER with a password:
# the log names the proxy without it. The server ends with 0 on SIGTERM.
make_case web -
web_server=$build/tools/quarn-web-server/quarn-web-server
if [ ! -x "$web_server" ]; then
    fail "build quarn_web_server in $build first"
else
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
        -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null || fail "openssl req"
    "$web_server" --port-file "$dir/ports" --log "$dir/server.log" --cert "$dir/cert.pem" --key "$dir/key.pem" &
    server_pid=$!
    until [ "$({ wc -l <"$dir/ports"; } 2>/dev/null || echo 0)" -eq 2 ] || ! kill -0 "$server_pid" 2>/dev/null; do
        sleep 0.1
    done
    http_port=$(sed -n 's/^http \([0-9]*\)$/\1/p' "$dir/ports")
    https_port=$(sed -n 's/^https \([0-9]*\)$/\1/p' "$dir/ports")
    "$fixture" web --out "$dir" --url "http://127.0.0.1:$http_port/" --tls-url "https://127.0.0.1:$https_port/" \
        >/dev/null || fail "quarn-fixture web"
    start SSL_CERT_FILE="$dir/cert.pem" -- -batchmode -nographics -logfile "$dir/log.txt"
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" " passed, 0 failed"
    expect_status 0
    expect_text "$dir/server.log" "X-Quarn-Version: "
    grep -qE '^User-Agent: QuarnPlayer/[^ ]+ \(QuarnWebRequest/1\.0, libcurl/7\.51\.0-DEV\)$' "$dir/server.log" ||
        fail "server.log lacks the player's user agent"
    start SSL_CERT_FILE="$dir/cert.pem" QUARN_PROXYSERVER="http://user:secret@127.0.0.1:$http_port" -- \
        -batchmode -nographics -logfile "$dir/proxy.txt"
    wait "$pid"
    status=$?
    expect_text "$dir/proxy.txt" "Setting to: http://***@127.0.0.1:$http_port"
    expect_no_text "$dir/proxy.txt" "secret"
    expect_text "$dir/proxy.txt" " passed, 0 failed"
    expect_status 0
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/out.txt" "$report"
        expect_no_text "$dir/log.txt" "$report"
    done
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid"
    status=$?
    expect_status 0
fi

fi
if lane_takes; then
# The video sample on the GL core device: the camera's VideoPlayer plays its 3 s clip
# (a second each of red, green and blue, 440 Hz) on the far plane, the sound on SDL's
# disk output. The probe prepares the player after the first frames and plays it once
# prepared, logging "video prepared 64x48 90 frames", "video started" and, at the
# clip's end, "video end"; the window's corners around the cube then hold the clip's
# last colour, blue (within 8), the window with the cube at rest matches its golden
# image, and the capture holds 440 +- 2 Hz for 3.0 +- 0.1 s, then silence. With V_VP9
# the player cannot play the clip: the codec error, the probe's error event, and the
# corners keep the camera's clear colour. Both end in order on SIGTERM.
check_video_capture() {
    perl -e '
# From the onset: the tone length (to the last sound), its frequency over its second
# half second to its last half second, then silence to the end of the capture. The
# frequency is the median period between rising zero crossings (placed between their
# samples): under load a late buffer leaves a gap and a full ring drops samples, each
# of which spoils one period, not the pitch that every other period carries.
local $/; my @s = unpack("f<*", <STDIN>);
my $frames = int(@s / 2); my ($onset, $end);
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4 || abs($s[2 * $i + 1]) > 1e-4) { $onset //= $i; $end = $i } }
defined $onset or do { print "no sound in the capture\n"; exit };
my $length = ($end - $onset + 1) / 48000;
printf "length %.3f s\n", $length if abs($length - 3.0) > 0.1;
my @rises;
for my $i ($onset + 24001 .. $onset + 120000) {
    my ($a, $b) = ($s[2 * ($i - 1)], $s[2 * $i]);
    push @rises, $i - 1 + $a / ($a - $b) if $a < 0 && $b >= 0;
}
@rises > 100 or do { print "no tone in the capture\n"; exit };
my @periods = sort { $a <=> $b } map { $rises[$_] - $rises[$_ - 1] } 1 .. $#rises;
my $frequency = 48000 / $periods[int(@periods / 2)];
print "frequency $frequency Hz\n" if abs($frequency - 440) > 2;
print "no silence after the tone\n" if $frames - $end < 24000;
' < "$1"
}
for variant in vp8 vp9; do
    make_case "video-$variant" --renderers 17 --scene cube --product CubeGame "--video$([ "$variant" = vp9 ] && echo -vp9)"
    start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/audio.raw" -- -force-glcore -screen-width 320 -screen-height 240 \
        -screen-fullscreen 0 -logfile "$dir/log.txt"
    if [ "$variant" = vp8 ]; then
        wait_for "$dir/log.txt" "video end"
        # The cube at rest, as in the unlit cube's golden image.
        wait_for "$dir/log.txt" "crate rests 0.50"
        # Half a second more of the capture: the silence after the tone.
        wait_for_size "$dir/audio.raw" $(($(stat -c %s "$dir/audio.raw" 2>/dev/null || echo 0) + 48000 * 8 / 2))
        colour=0,0,255
    else
        wait_for "$dir/log.txt" "video error "
        colour=38,51,76
    fi
    window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" || fail "no CubeGame window to capture"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    corners=$("$capture_match" --corners "$dir/window.xwd" "$colour" 320x240 8)
    [ "$corners" = "corners 320x240" ] || fail "the window's corners: $corners"
    if [ "$variant" = vp8 ]; then
        "$capture_match" "$dir/window.xwd" "$root/tools/quarn-fixture/golden/video-cube.png" >"$dir/match.txt" ||
            fail "the window: $(cat "$dir/match.txt")"
        [ "$(grep -xE 'video (started|prepared 64x48 90 frames|end)' "$dir/log.txt" | tr '\n' '|')" = \
            "video prepared 64x48 90 frames|video started|video end|" ] || fail "the probe's events are not prepared, started, end"
        problems=$(check_video_capture "$dir/audio.raw")
        [ -z "$problems" ] || fail "the video's sound: $problems"
    else
        expect_text "$dir/log.txt" "Error: Unsupported video codec 'VP9' found in "
        expect_text "$dir/log.txt" "video error VideoPlayer cannot play clip : "
        expect_no_text "$dir/log.txt" "video prepared"
    fi
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/out.txt" "$report"
        expect_no_text "$dir/log.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# The video on the camera's far plane on the Vulkan device: the decode and composite
# passes compiled from their GL text; the images and views a frame samples outlive
# the frame, however far the GPU runs behind.
make_case vulkan-video --renderers 21,17 --product CubeGame --scene cube --video
vulkan_start
vulkan_wait "video end" "crate rests 0.50"
vulkan_check video-cube

fi
