# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# Audio captures, filters and script calls, the playables and the avatars.

if lane_takes; then
# The sample's audio manager starts the sound system on SDL's disk output; with a
# capture file that cannot be written it falls back to the null output and the game
# runs on. SIGTERM once the game runs (and, with a capture, once it holds 4 s: the
# Speaker's 2 s tone from its onset and the silence after it).
check_speaker_capture() {
    perl -e '
# The capture (float, stereo, 48000 Hz) from its onset: 440 +- 2 Hz, equal channels,
# a level rising every 0.2 s and at least 2.5 times from the first to the last half
# second of the 2 s tone, then silence. Prints what is wrong; nothing when all holds.
local $/; my @s = unpack("f<*", <STDIN>);
my $frames = int(@s / 2); my $onset;
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4) { $onset = $i; last } }
defined $onset or do { print "no sound in the capture\n"; exit };
my $tone = 96000; $onset + $tone + 4800 <= $frames or do { print "the capture ends inside the tone\n"; exit };
my ($crossings, $diff) = (0, 0);
for my $i ($onset + 1 .. $onset + $tone - 1) {
    $crossings++ if $s[2 * ($i - 1)] < 0 && $s[2 * $i] >= 0;
    my $d = abs($s[2 * $i] - $s[2 * $i + 1]); $diff = $d if $d > $diff;
}
my $frequency = $crossings / 2.0;
print "frequency $frequency Hz\n" if abs($frequency - 440) > 2;
print "channels differ by $diff\n" if $diff > 1e-6;
sub level { my ($from, $count) = @_; my $sum = 0; $sum += $s[2 * $_] ** 2 for $from .. $from + $count - 1; sqrt($sum / $count) }
my $previous = 0;
for my $k (0 .. 9) { my $l = level($onset + $k * 9600, 9600); print "level falls at ", $k * 0.2, " s\n" if $l <= $previous; $previous = $l }
my ($first, $last) = (level($onset, 24000), level($onset + $tone - 24000, 24000));
print "level rises only ", $last / $first, " times\n" if $last < 2.5 * $first;
my $after = 0; for my $i ($onset + $tone + 480 .. $frames - 1) { my $a = abs($s[2 * $i]); $after = $a if $a > $after }
print "no silence after the tone ($after)\n" if $after > 1e-4;
' < "$1"
}
for capture in writable vorbis unwritable; do
    if [ "$capture" = vorbis ]; then make_case "audio-$capture" --audio-vorbis; else make_case "audio-$capture"; fi
    file="$dir/audio.raw"
    [ "$capture" = unwritable ] && file=/nonexistent/audio.raw
    start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$file" -- -batchmode -nographics -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    if [ "$capture" != unwritable ]; then
        wait_for_size "$file" $((4 * 48000 * 8))
    fi
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    if [ "$capture" != unwritable ]; then
        expect_text "$dir/log.txt" "AudioManager: Using Unknown: System audio output device"
        [ -s "$dir/audio.raw" ] || fail "no samples in audio.raw"
        problems=$(check_speaker_capture "$dir/audio.raw")
        [ -z "$problems" ] || fail "the Speaker's capture: $problems"
    else
        expect_text "$dir/log.txt" "FMOD failed to initialize the output device, attempting to initialize the null output."
        expect_text "$dir/log.txt" "AudioManager: Using Unknown: No sound"
    fi
    for report in "ERROR: AddressSanitizer" "runtime error:"; do
        expect_no_text "$dir/out.txt" "$report"
        expect_no_text "$dir/log.txt" "$report"
    done
    expect_status 0
done

fi
if lane_takes; then
# The Speaker in 3D, heard by a listener at the origin facing +z: at (0, 0, 4) at a
# quarter (± 15 %) of its level at (0, 0, 1), from (4, 0, 0) at least twice as loud on
# the right; with an echo (300 ms, decay 0.5) the tone rings on for 0.3 s after its
# end, then falls, and the output peaks below full scale although the tone and its
# echoes would add up past it; with the script filter the right channel is silent and
# the left holds 440 Hz.
speaker_levels() {
    perl -e '
# From the onset: the left and right levels over the 2 s tone, the left level over the
# 0.3 s after it and over the 0.3 s after that.
local $/; my @s = unpack("f<*", <STDIN>);
my $frames = int(@s / 2); my $onset;
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4 || abs($s[2 * $i + 1]) > 1e-4) { $onset = $i; last } }
defined $onset && $onset + 96000 + 28800 <= $frames or do { print "0 0 0 0\n"; exit };
sub level { my ($c, $from, $count) = @_; my $sum = 0; $sum += $s[2 * $_ + $c] ** 2 for $from .. $from + $count - 1; sqrt($sum / $count) }
printf "%.6f %.6f %.6f %.6f\n", level(0, $onset, 96000), level(1, $onset, 96000), level(0, $onset + 96000, 14400), level(0, $onset + 96000 + 14400, 14400);
' < "$1"
}
declare -A speaker
# Played into the group Music of a stored mixer (--audio-mixer) that starts at its
# snapshot Quiet, the tone lies 20 (± 1) dB below the plain Speaker's; inside a reverb
# zone of preset 9 (--audio-reverb-zone) it still sounds from 0.3 to 0.6 s after its
# end, where the plain Speaker is silent.
for placement in near:--audio-3d:0,0,1 far:--audio-3d:0,0,4 side:--audio-3d:4,0,0 echo:--audio-echo script:--audio-filter-script \
    plain:- mixer:--audio-mixer reverb:--audio-reverb-zone; do
    name=${placement%%:*}
    rest=${placement#*:}
    if [ "$rest" = - ]; then make_case "audio-$name"
    elif [ "${rest#*:}" != "$rest" ]; then make_case "audio-$name" "${rest%%:*}" "${rest#*:}"; else make_case "audio-$name" "$rest"; fi
    start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/audio.raw" -- -batchmode -nographics -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    wait_for_tone "$dir/audio.raw"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    speaker[$name]=$(speaker_levels "$dir/audio.raw")
    [ "$name" = echo ] && speaker[echo_peak]=$(perl -e 'local $/; my $peak = 0;
for my $s (unpack("f<*", <STDIN>)) { $peak = abs($s) if abs($s) > $peak } printf "%.6f", $peak' < "$dir/audio.raw")
    [ "$name" = script ] && speaker[script_tone]=$(perl -e '
# The script filter: the right channel silent throughout, the left 440 +- 2 Hz over the tone.
local $/; my @s = unpack("f<*", <STDIN>); my $frames = int(@s / 2); my ($onset, $right) = (undef, 0);
for my $i (0 .. $frames - 1) { my $r = abs($s[2 * $i + 1]); $right = $r if $r > $right; $onset //= $i if abs($s[2 * $i]) > 1e-4 }
defined $onset && $onset + 96000 <= $frames or do { print "no tone"; exit };
my $crossings = 0; for my $i ($onset + 1 .. $onset + 95999) { $crossings++ if $s[2 * ($i - 1)] < 0 && $s[2 * $i] >= 0 }
printf "%s%s", $right > 0 ? "right channel up to $right; " : "", abs($crossings / 2.0 - 440) > 2 ? "left at " . ($crossings / 2.0) . " Hz" : "";
' < "$dir/audio.raw")
    expect_status 0
done
case_name=audio-3d
awk -v near="${speaker[near]}" -v far="${speaker[far]}" -v side="${speaker[side]}" 'BEGIN {
    split(near, n, " "); split(far, f, " "); split(side, s, " ");
    if (n[1] <= 0 || f[1] / n[1] < 0.25 * 0.85 || f[1] / n[1] > 0.25 * 1.15) { print "distance 4 against 1: " (n[1] > 0 ? f[1] / n[1] : 0); exit 1 }
    if (s[2] < 2 * s[1]) { print "from the right: left " s[1] ", right " s[2]; exit 1 } }' || fail "3D levels: ${speaker[near]} / ${speaker[far]} / ${speaker[side]}"
case_name=audio-echo
awk -v echo="${speaker[echo]}" 'BEGIN { split(echo, e, " ");
    if (e[3] < 0.3 * e[1] || e[4] >= e[3]) { print "the echo: " echo; exit 1 } }' || fail "echo levels: ${speaker[echo]}"
awk -v peak="${speaker[echo_peak]}" 'BEGIN { exit !(peak > 0.1 && peak < 1.0) }' || fail "the echo's output peaks at ${speaker[echo_peak]}"
case_name=audio-script
[ -z "${speaker[script_tone]}" ] || fail "the Speaker's script filter: ${speaker[script_tone]}"
case_name=audio-mixer
awk -v plain="${speaker[plain]}" -v mixer="${speaker[mixer]}" 'BEGIN { split(plain, p, " "); split(mixer, m, " ");
    if (p[1] <= 0 || m[1] <= 0) exit 1; db = 20 * log(p[1] / m[1]) / log(10); if (db < 19 || db > 21) exit 1 }' ||
    fail "the mixer's Quiet snapshot: ${speaker[plain]} against ${speaker[mixer]}"
case_name=audio-reverb
awk -v plain="${speaker[plain]}" -v reverb="${speaker[reverb]}" 'BEGIN { split(plain, p, " "); split(reverb, r, " ");
    if (r[1] <= 0 || r[4] < 0.05 * r[1] || p[4] > 0.001 * p[1]) exit 1 }' ||
    fail "the reverb zone's tail: ${speaker[reverb]} against ${speaker[plain]}"

fi
if lane_takes; then
# The Speaker's script calls (--audio-script) with SDL's disk capture holding 1 kHz
# (16-bit mono at 48000 Hz) as the microphone: the script logs the frequency it recorded
# and its pass line; the capture holds the 440 Hz tone and after it the script's 660 Hz
# one-shot (± 3 Hz, by the rising zero crossings from its first to its last).
make_case audio-script-calls --audio-script
perl -e 'print pack("s<*", map { int(16000 * sin(2 * 3.14159265358979 * 1000 * $_ / 48000)) } 0 .. 3 * 48000 - 1)' > "$dir/microphone.raw"
start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/audio.raw" SDL_DISKAUDIOFILEIN="$dir/microphone.raw" -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" " passed, "
# A quarter second more of output, so that the one-shot's last block is written.
written=$(( $(stat -c %s "$dir/audio.raw" 2>/dev/null || echo 0) + 12000 * 8 ))
wait_for_size "$dir/audio.raw" "$written"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "mic 1000 Hz"
expect_text "$dir/log.txt" " passed, 0 failed"
problems=$(perl -e '
local $/; my @s = unpack("f<*", <STDIN>); my $frames = int(@s / 2); my $onset;
for my $i (0 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4) { $onset = $i; last } }
defined $onset && $onset + 96000 <= $frames or do { print "no tone"; exit };
sub hz { my ($from, $to) = @_; my ($first, $last, $n) = (undef, 0, 0);
    for my $i ($from + 1 .. $to - 1) { if ($s[2 * ($i - 1)] < 0 && $s[2 * $i] >= 0) { $first //= $i; $last = $i; $n++ } }
    $n > 1 ? ($n - 1) * 48000 / ($last - $first) : 0 }
my $tone = hz($onset, $onset + 96000);
my $shot; for my $i ($onset + 96000 + 480 .. $frames - 1) { if (abs($s[2 * $i]) > 1e-4) { $shot = $i; last } }
defined $shot && $shot + 48000 <= $frames or do { print "no one-shot after the tone"; exit };
my $heard = hz($shot, $shot + 48000 - 480);
printf "%s%s", abs($tone - 440) > 2 ? "tone at $tone Hz; " : "", abs($heard - 660) > 3 ? "one-shot at $heard Hz" : "";
' < "$dir/audio.raw")
[ -z "$problems" ] || fail "the script's sounds: $problems"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The playables sample as the docs write it (--scene cube --playables, the default
# devices, a window): the Graph's script plays a graph whose playable carries the probe
# behaviour; the log holds the behaviour's life in order, the graph's end, and the raise
# of destroying the destroyed graph once more. The behaviour turned the Graph's cube 45
# degrees over the playable's half second: after the cube's steps the window matches
# the golden image of the small turned cube beside the sample's, and the log holds no
# error line.
make_case playables --scene cube --product CubeGame --playables
start -- -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "caught: "
wait_for "$dir/log.txt" "cube steps done"
window=$(xdotool search --name '^CubeGame$' 2>/dev/null | head -n 1)
capture_until_match playables-cube CubeGame
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
order=$(grep -E "^(probe |graph done|caught: )" "$dir/log.txt" | uniq -c | awk '{ n = $1; $1 = ""; sub(/^ /, ""); print ($0 == "probe ProcessFrame" && n >= 3) ? "probe ProcessFrame x3+" : $0 }' | paste -sd '|')
expected="probe OnPlayableCreate|probe OnGraphStart|probe OnBehaviourPlay|probe ProcessFrame x3+|graph done|probe OnGraphStop|probe OnPlayableDestroy|caught: This PlayableGraph is invalid. It may have been deleted."
[ "$order" = "$expected" ] || fail "the playables' log: $order"
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_status 0

fi
if lane_takes; then
# The avatars sample (--avatars) without graphics: the script's avatars of the cube and
# of Robot, the refused build without Hips, a pose of 95 muscles, the stored avatar and
# the refused body part, in the log; SIGTERM ends it in order.
make_case avatars --avatars
start -- -batchmode -nographics -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "avatar checks done"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
for line in "generic avatar valid True human False" "humanoid avatar valid True human True" \
    "AvatarBuilder 'Robot': Required human bone 'Hips' not found" "pose muscles 95" "stored avatar human True" "Invalid BodyPart Index"; do
    expect_text "$dir/log.txt" "$line"
done
for report in "ERROR: AddressSanitizer" "runtime error:"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_status 0

fi
