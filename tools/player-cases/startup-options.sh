# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# Start-up and options: the log, single instance, boot configurations, allocators, time
# scale, the splash, the display and the window and screen options.

if lane_takes; then
make_case cleanedlog
run -- -nographics -cleanedLogFile /dev/null/x.log
expect_text "$dir/out.txt" "Unable to open log /dev/null/x.log"
expect_status 127
# The cleaned log naming the log file (another spelling of it): refused with a line, and
# the log stays whole.
make_case cleanedlog-same
run -- -nographics -logfile "$dir/log.txt" -cleanedLogFile "$dir/../cleanedlog-same/log.txt"
expect_text "$dir/log.txt" "-cleanedLogFile names the log file of -logfile ($dir/log.txt) - no cleaned log is written"
expect_text "$dir/log.txt" "Found path: $dir/QuarnPlayer"
expect_status 0

fi
if lane_takes; then
# Two players of one user with "-single-instance": the second ends at once.
make_case singleinstance
start -- -nographics -single-instance -logfile "$dir/log.txt"
first=$pid
wait_for "$dir/log.txt" "Initialize engine version: "
output=second.txt
run -- -nographics -single-instance
output=
expect_text "$dir/second.txt" "Player is already running"
expect_status 0
pid=$first
finish "$dir/log.txt"
expect_status 0

fi
if lane_takes; then
# The boot key alone does the same.
make_case singleinstancekey --boot-config single-instance
start -- -nographics -logfile "$dir/log.txt"
first=$pid
wait_for "$dir/log.txt" "Initialize engine version: "
output=second.txt
run -- -nographics
output=
expect_text "$dir/second.txt" "Player is already running"
expect_status 0
pid=$first
finish "$dir/log.txt"
expect_status 0

fi
if lane_takes; then
# Without a usable boot.config the runtime is chosen on the command line (every
# option is a boot key).
make_case nobootconfig --boot-config none
run -- -nographics -scripting-runtime-version latest
expect_text "$dir/out.txt" "no boot config - using default values"
expect_status 0

fi
if lane_takes; then
make_case randombootconfig --boot-config random
run -- -nographics -scripting-runtime-version latest
expect_text "$dir/out.txt" "Found path: "
expect_status 0

fi
if lane_takes; then
for allocator in "" -systemallocator; do
    make_case "sample$allocator"
    run -- -nographics -logfile "$dir/log.txt" $allocator
    expect_text "$dir/log.txt" "Found path: "
    expect_text "$dir/log.txt" "Initialize engine version: "
    # The first scene's game object comes with its transform: nothing to repair.
    expect_no_text "$dir/log.txt" "could not be found on game object"
    expect_no_text "$dir/log.txt" "could not be loaded from the resource file!"
    # Every class is registered once, by its module.
    expect_no_text "$dir/log.txt" "conflicts with that of another class"
    expect_status 0
done

fi
if lane_takes; then
# Game time stopped: the loop keeps playing frames (the pending first fixed step only)
# and ends in order on SIGTERM.
make_case timescale0 --time-scale 0
run -- -nographics -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Initialize engine version: "
grep -qF "An abnormal situation has occurred" "$dir/log.txt" && fail "the player loop was entered twice"
expect_status 0

# The counting core module: a line per frame (before-render hook) and per fixed step
# (the synchronization context's tasks). The player is stopped once two frames ran.
# counted_run [sample options...]: frames and fixed steps in $frames and $fixed, the
# run's wall time in $wall_ns.
counted_run() {
    make_case "$@"
    local counts=$dir/counts.txt started ended
    started=$(date +%s%N)
    start QUARN_FRAME_COUNTS="$counts" -- -nographics -logfile "$dir/log.txt"
    awk '$0 == "frame" && ++n == 2 { exit }' < <(follow "$counts")
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    ended=$(date +%s%N)
    wall_ns=$((ended - started))
    frames=$(grep -cx frame "$counts" 2>/dev/null)
    fixed=$(grep -cx fixed "$counts" 2>/dev/null)
    frames=${frames:-0} fixed=${fixed:-0}
    # The most fixed steps between two frames' before-render calls.
    most_fixed=$(awk '$0 == "fixed" { if (++run > most) most = run } $0 == "frame" { run = 0 } END { print most + 0 }' "$counts" 2>/dev/null)
}

# Time scale 0: the pending first fixed step only, frames no faster than the batch
# cap of 1000 a second (at least 0.0009 s each).
counted_run countedtimescale0 --counting-core --time-scale 0
[ "$frames" -ge 2 ] || fail "$frames frames, expected at least 2"
[ "$fixed" -eq 1 ] || fail "$fixed fixed steps, expected exactly 1"
[ $((frames * 900000)) -le $((wall_ns + 900000)) ] || fail "$frames frames in $wall_ns ns: faster than 1000 a second"
expect_no_text "$dir/log.txt" "An abnormal situation has occurred"
expect_status 0

# The default settings: at least one fixed step, at most 17 (0.33333334 / 0.02) a frame.
counted_run counteddefaults --counting-core
[ "$frames" -ge 2 ] || fail "$frames frames, expected at least 2"
[ "$fixed" -ge 1 ] || fail "no fixed step"
[ "${most_fixed:-0}" -le 17 ] || fail "$most_fixed fixed steps in one frame"
expect_no_text "$dir/log.txt" "An abnormal situation has occurred"
expect_status 0

fi
if lane_takes alone; then
# Not in batch mode and with the splash screen: the first scene loads behind it.
make_case splash --splash --renderers 4
run -- -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Initialize engine version: "
expect_status 0

fi
if lane_takes alone; then
# The splash screen on the GL core device, its window captured from outside while the
# first scene loads behind it: the engine logo (grey, on the dark background) shows
# before the scene's cube runs, with nothing magenta (the error shader in place of the
# splash's own). splash_pixels <capture>: the counts of logo-grey and magenta pixels.
splash_pixels() {
    perl -e '
local $/; my $d = <STDIN>;
my ($size, $w, $h, $order, $bpp, $line, $rm, $gm, $bm, $colors) = (unpack("N25", $d))[0, 4, 5, 7, 11, 12, 14, 15, 16, 19];
$bpp == 32 or do { print "0 0\n"; exit };
my @shift = map { my $s = 0; $s++ while $s < 32 && (($_ >> $s) & 1) == 0; $s } ($rm, $gm, $bm);
my ($grey, $magenta) = (0, 0);
for my $y (0 .. $h - 1) {
    for my $p (unpack($order ? "N*" : "V*", substr($d, $size + $colors * 12 + $y * $line, $w * 4))) {
        my ($r, $g, $b) = (($p & $rm) >> $shift[0], ($p & $gm) >> $shift[1], ($p & $bm) >> $shift[2]);
        $grey++ if $r > 100 && abs($r - $g) < 12 && abs($g - $b) < 12;
        $magenta++ if $r > 200 && $g < 60 && $b > 200;
    }
}
print "$grey $magenta\n";
' < "$1"
}
make_case splash-logo --splash --renderers 17 --scene cube --product SplashGame
start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
logo_seen=
magenta_seen=
while [ -z "$logo_seen" ] && kill -0 "$pid" 2>/dev/null && ! grep -qF "cube steps done" "$dir/log.txt" 2>/dev/null; do
    window=$(xdotool search --name '^SplashGame$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window" >"$dir/window.xwd" 2>/dev/null || continue
    read -r grey magenta < <(splash_pixels "$dir/window.xwd")
    [ "${magenta:-0}" -gt 0 ] && magenta_seen=$magenta
    [ "${grey:-0}" -gt 300 ] && logo_seen=$grey
done
[ -n "$logo_seen" ] || fail "no engine logo in the window before the scene ran"
[ -z "$magenta_seen" ] || fail "$magenta_seen magenta pixels in the splash"
wait_for "$dir/log.txt" "cube steps done"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "cube steps done"
for report in "ERROR: AddressSanitizer" "runtime error:" "could not be loaded from the resource file!"; do
    expect_no_text "$dir/out.txt" "$report"
    expect_no_text "$dir/log.txt" "$report"
done
expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
expect_status 0

fi
if lane_takes; then
# On the display, with the default log in the game's own preferences folder, and the
# one lock of every game in the folder of unknown company and product.
make_case display --company "My Co." --product " Space Game" --renderers 4
run -- -single-instance
log="$dir/config/quarn3d/My Co_/Space Game/Player.log"
expect_text "$dir/out.txt" "Logging to $log"
[ -f "$log" ] && expect_text "$log" "Initialize engine version: " || fail "no $log"
[ -f "$dir/config/quarn3d/unknown/unknown/Lock" ] || fail "no quarn3d/unknown/unknown/Lock"
expect_status 0

fi
if lane_takes; then
# "automation-web": its value is a preference (strings are stored in base 64) once
# the player has quit in order.
make_case automationweb --company Quarn --product WebGame
run -- -nographics -automation-web http://localhost:8080/ -logfile "$dir/log.txt"
expect_text "$dir/config/quarn3d/Quarn/WebGame/prefs" '<pref name="automation.fake-web-address" type="string">aHR0cDovL2xvY2FsaG9zdDo4MDgwLw==</pref>'
expect_status 0

# The window: its size from the command line, the four screen preferences written back
# at the quit, and a stored key of an earlier run kept. xdotool finds the window by
# the product name once the player's log says it sizes the window it has made (SDL
# makes and maps it before): a player that made none on this display (one that could
# not reach the X server runs on SDL's offscreen driver, which draws into no window)
# fails the case and is stopped, instead of being waited for as long as it runs.
window_of() {
    window=
    wait_for "$dir/log.txt" "resizing window to"
    local tries=0
    while [ -z "$window" ] && [ "$tries" -lt 50 ] && kill -0 "$pid" 2>/dev/null; do
        window=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
        tries=$((tries + 1))
    done
    if [ -z "$window" ]; then
        fail "no window named $1 on display $DISPLAY"
        kill -KILL "$pid" 2>/dev/null
    fi
}
geometry_of() { xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p'; }
prefs_of() { echo "$dir/config/quarn3d/Quarn/$1/prefs"; }

make_case windowed --company Quarn --product WindowGame --renderers 4
mkdir -p "$(dirname "$(prefs_of WindowGame)")"
printf '<quarn_prefs version_major="1" version_minor="1">\n\t<pref name="Seeded" type="int">7</pref>\n</quarn_prefs>' >"$(prefs_of WindowGame)"
start -- -screen-width 1280 -screen-height 720 -screen-fullscreen 0 -logfile "$dir/log.txt"
window_of WindowGame
[ "$(geometry_of)" = "1280x720" ] || fail "window geometry '$(geometry_of)', expected 1280x720"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "Desktop is 1920 x 1080 @ "
expect_text "$(prefs_of WindowGame)" '<pref name="Screenmanager Resolution Width" type="int">1280</pref>'
expect_text "$(prefs_of WindowGame)" '<pref name="Seeded" type="int">7</pref>'
expect_status 0

make_case fullscreen --company Quarn --product FullGame --renderers 4
run -- -screen-fullscreen 1 -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Using native desktop resolution 1920 x 1080"
expect_text "$(prefs_of FullGame)" '<pref name="Screenmanager Resolution Width" type="int">1920</pref>'
expect_text "$(prefs_of FullGame)" '<pref name="Screenmanager Is Fullscreen mode" type="int">1</pref>'
expect_status 0

# A width below 300 on the command line is raised to 300, and said; the height is the
# default 768.
make_case smallwidth --company Quarn --product SmallGame --renderers 4
start -- -screen-width 200 -screen-fullscreen 0 -logfile "$dir/log.txt"
window_of SmallGame
[ "$(geometry_of)" = "300x768" ] || fail "window geometry '$(geometry_of)', expected 300x768"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "-screen-width 200 is below the least width 300 - using 300"
expect_status 0

# Screen options that cannot be used as given, each named in one line with what the
# window uses: sides below the least size, a side past the display, texts that are no
# number or level name. window geometry:lines, the lines separated by ";".
screen_option_cases=(
    "small|-screen-width 100 -screen-height 50|300x200|-screen-width 100 is below the least width 300 - using 300;-screen-height 50 is below the least height 200 - using 200"
    "wide|-screen-width 2500|1920x768|The window size 2500 x 768 does not fit display 1 (1920 x 1080) - using 1920 x 768"
    "text|-screen-width abc -screen-quality Nonsense|1024x768|-screen-width 'abc' is not a number - using 1024;-screen-quality 'Nonsense' is neither a level name (Fastest, Fast, Simple, Good, Beautiful, Fantastic or the game's Very Low, Low, Medium, High, Very High, Ultra) nor a number - keeping level 5 (Ultra)"
    "huge|-screen-width 100000|1920x768|The window size 100000 x 768 does not fit display 1 (1920 x 1080) - using 1920 x 768"
    "negativequality|-screen-quality -3|1024x768|-screen-quality -3 is below the first level 0 - keeping level 5 (Ultra)"
)
for screen_case in "${screen_option_cases[@]}"; do
    IFS='|' read -r name options geometry lines <<<"$screen_case"
    make_case "screenoption-$name" --company Quarn --product OptionGame --renderers 4
    # shellcheck disable=SC2086
    start -- $options -screen-fullscreen 0 -logfile "$dir/log.txt"
    window_of OptionGame
    [ "$(geometry_of)" = "$geometry" ] || fail "window geometry '$(geometry_of)', expected $geometry"
    finish "$dir/log.txt"
    IFS=';' read -r -a expected <<<"$lines"
    for line in "${expected[@]}"; do
        expect_text "$dir/log.txt" "$line"
        [ "$(grep -cF -- "$line" "$dir/log.txt")" -le 1 ] || fail "log.txt says more than once: $line"
    done
    expect_status 0
done

# A display index past the one display: said, the window opens on display 1 and the
# index is not stored. An index stored by an earlier run (or on a machine with more
# displays) falls back the same way at the next plain start, which opens full screen and
# draws: its log is not filled with the report of a camera without pixels.
make_case monitor --company Quarn --product MonitorGame --scene lit
start -- -monitor 9 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "crate rests"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "-monitor 9: there is no such display (1 connected) - using display 1"
expect_text "$dir/log.txt" "requesting fullscreen 1920 x 1080"
expect_text "$(prefs_of MonitorGame)" '<pref name="QuarnSelectMonitor" type="int">-1</pref>'
expect_status 0
sed -i 's|"QuarnSelectMonitor" type="int">-1<|"QuarnSelectMonitor" type="int">8<|' "$(prefs_of MonitorGame)"
for run in stored again; do
    start -- -logfile "$dir/$run.txt"
    wait_for "$dir/$run.txt" "crate rests"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/$run.txt" "requesting fullscreen 1920 x 1080"
    expect_no_text "$dir/$run.txt" "Screen position out of view frustum"
    expect_text "$(prefs_of MonitorGame)" '<pref name="QuarnSelectMonitor" type="int">-1</pref>'
    expect_status 0
done
expect_text "$dir/stored.txt" "The stored display 9 is not connected (1 connected) - using display 1"
expect_no_text "$dir/again.txt" "is not connected"

# A home the player cannot write to (the player as an unprivileged user, its home
# read-only): no preferences folder, each failed folder named with the current folder,
# the default log said to be unopenable and nowhere said to be written, and the player
# runs on with its log on standard output. The case runs from a folder that user can
# reach whatever the clone's path.
make_case readonlyhome --company Quarn --product ReadOnlyGame --renderers 4
open_case
mkdir -p "$dir/home"
chmod 555 "$dir/home"
[ "$(id -u)" -ne 0 ] || launcher=(setpriv --reuid=nobody --regid=nogroup --clear-groups "$dir/QuarnPlayer")
start HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" LSAN_OPTIONS="suppressions=$open_suppressions" -- -nographics
launcher=()
finish "$dir/out.txt"
expect_text "$dir/out.txt" "Unable to open the log file '$dir/home/.config/quarn3d/Quarn/ReadOnlyGame/Player.log'"
expect_no_text "$dir/out.txt" "Logging to "
expect_text "$dir/out.txt" "CreateDirectory '$dir/home/.config' failed: Permission denied (current dir: $dir"
expect_no_text "$dir/out.txt" "(current dir: )"
expect_status 0

# A log file that cannot be made: said on standard error with the path and the reason,
# and the log goes to standard output.
make_case logfile-unwritable
start -- -nographics -logfile "$dir/missing/log.txt"
finish "$dir/out.txt"
expect_text "$dir/out.txt" "Unable to open the log file '$dir/missing/log.txt': No such file or directory - the log goes to standard output"
expect_text "$dir/out.txt" "Found path: "
expect_status 0

# A size a script asks for that no window can have (16385 x 300): the window takes the
# largest side the window system makes, that size is stored, and the next plain start
# with the same HOME opens its window.
make_case oversizedrequest -
"$fixture" scripts --out "$dir" --script-class OversizedResolutionRequest >/dev/null || fail "quarn-fixture scripts"
start -- -screen-fullscreen 0 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "resizing window to 1638"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_text "$dir/log.txt" "asked for 16385 x 300"
expect_text "$dir/log.txt" "resizing window to 16384 x 300"
expect_text "$dir/config/quarn3d/prefs" '<pref name="Screenmanager Resolution Width" type="int">16384</pref>'
expect_status 0
start -- -logfile "$dir/second.txt"
wait_for "$dir/second.txt" "resizing window to"
[ -n "$(xdotool search --pid "$pid" 2>/dev/null | head -n1)" ] || fail "the next start opened no window"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_no_text "$dir/second.txt" "Unable to create the game window"
expect_status 0

# Stored preferences of 100000 x 100000 on the GL core device, or of sides below 1 that
# no window has: the default size opens instead, says why and is stored.
for stored in 100000x100000 -100x-50 0x0; do
    make_case "storedsize${stored}" --company Quarn --product HugeGame --renderers 17
    mkdir -p "$(dirname "$(prefs_of HugeGame)")"
    printf '<quarn_prefs version_major="1" version_minor="1">\n\t<pref name="Screenmanager Resolution Width" type="int">%s</pref>\n\t<pref name="Screenmanager Resolution Height" type="int">%s</pref>\n\t<pref name="Screenmanager Is Fullscreen mode" type="int">0</pref>\n</quarn_prefs>' \
        "${stored%x*}" "${stored#*x}" >"$(prefs_of HugeGame)"
    start -- -logfile "$dir/log.txt"
    window_of HugeGame
    [ "$(geometry_of)" = "1024x768" ] || fail "window geometry '$(geometry_of)', expected 1024x768"
    finish "$dir/log.txt"
    expect_text "$dir/log.txt" "The stored window size ${stored%x*} x ${stored#*x} cannot be made - using 1024 x 768"
    expect_no_text "$dir/log.txt" "Unable to create the game window"
    expect_text "$(prefs_of HugeGame)" '<pref name="Screenmanager Resolution Width" type="int">1024</pref>'
    expect_text "$(prefs_of HugeGame)" '<pref name="Screenmanager Resolution Height" type="int">768</pref>'
    expect_status 0
done

# A width no window can have on the command line, in full screen: the display's width,
# said in one line, and the player draws full screen (a window's is fitted to its
# display, above). A full-screen value other than 0 and 1 is named with the mode the
# window opens in (the game's: full screen).
make_case oversizedoption --company Quarn --product WideGame --renderers 17
start -- -screen-width 100000 -logfile "$dir/log.txt"
wait_for "$dir/log.txt" "requesting fullscreen"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "The full screen size 100000 x 768 is larger than the window system allows (16384) - using 1920 x 768"
expect_text "$dir/log.txt" "Using native desktop resolution 1920 x 1080"
expect_no_text "$dir/log.txt" "Unable to create the game window"
expect_text "$(prefs_of WideGame)" '<pref name="Screenmanager Resolution Width" type="int">1920</pref>'
expect_status 0
make_case fullscreen2 --company Quarn --product TwoGame --renderers 4
start -- -screen-fullscreen 2 -logfile "$dir/log.txt"
finish "$dir/log.txt"
expect_text "$dir/log.txt" "-screen-fullscreen 2 is neither 0 (windowed) nor 1 (full screen) - opening full screen"
expect_status 0

# The quality level chosen by "-screen-quality" (the fixed level names or the game's own,
# ignoring case, else a whole number, kept within the sample's six levels, which is said)
# is stored in the preferences.
for quality in simple:2 99:5 Fantastic:5 Medium:2; do
    make_case "quality-${quality%%:*}" --company Quarn --product QualityGame --renderers 4
    run -- -screen-fullscreen 0 -screen-quality "${quality%%:*}" -logfile "$dir/log.txt"
    expect_text "$(prefs_of QualityGame)" "<pref name=\"QuarnGraphicsQuality\" type=\"int\">${quality##*:}</pref>"
    [ "${quality%%:*}" != 99 ] || expect_text "$dir/log.txt" "-screen-quality 99: the game's levels are 0 to 5 - using level 5 (Ultra)"
    expect_status 0
done

# A "prefs" of random bytes: the log says it is no preferences file and that new
# settings replace it, and a valid file follows. An undecodable window icon leaves the
# window without one.
make_case randombytes --company Quarn --product RandomGame --renderers 4
mkdir -p "$(dirname "$(prefs_of RandomGame)")" "$dir/QuarnPlayer_Data/Resources"
# The same noise every run (the prefs test's generator): bytes from /dev/urandom began
# with a zero byte one run in 256, which reads as a file holding no element instead.
noise() {
    python3 -c 'import sys
state = 12345
out = bytearray()
for _ in range(int(sys.argv[1])):
    state = (state * 1103515245 + 12345) & 0xFFFFFFFF
    out.append((state >> 16) & 0xFF)
sys.stdout.buffer.write(out)' "$1"
}
noise 3000 >"$(prefs_of RandomGame)"
noise 512 >"$dir/QuarnPlayer_Data/Resources/QuarnPlayer.png"
run -- -screen-fullscreen 0 -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Unable to read player prefs from $(prefs_of RandomGame): it is no preferences file ("
expect_text "$dir/log.txt" " - the game starts with new settings, which replace it"
head -c 12 "$(prefs_of RandomGame)" | grep -qF "<quarn_prefs" || fail "no valid prefs afterwards"
expect_text "$(prefs_of RandomGame)" '<pref name="Screenmanager Resolution Width" type="int">1024</pref>'
expect_status 0

fi
if lane_takes; then
# The terminal closed (SIGHUP) and Ctrl+backslash (SIGQUIT) while the game plays: each
# ends the player in order, as SIGTERM does (status 0), and neither is reported as a
# crash. A background job of this script starts with SIGQUIT ignored (bash's rule for
# jobs without job control), which the player keeps: the player is started with both
# at their defaults, as from a terminal.
for signal in HUP QUIT; do
    make_case "signal-$signal" --renderers 4
    launcher=(env --default-signal=HUP,QUIT "$dir/QuarnPlayer")
    start -- -logfile "$dir/log.txt"
    launcher=()
    wait_for "$dir/log.txt" "cube steps done"
    kill "-$signal" "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_no_text "$dir/log.txt" "Receiving unhandled NULL exception"
    expect_no_text "$dir/out.txt" "Receiving unhandled NULL exception"
    expect_status 0
done
# Started with both ignored (as under nohup, a server over a remote shell): the player
# leaves them ignored, before and after the managed runtime starts, and plays on; it
# still ends in order on SIGTERM.
make_case signals-ignored --renderers 4
launcher=(bash -c 'trap "" HUP QUIT; exec "$@"' ignore "$dir/QuarnPlayer")
start -- -logfile "$dir/log.txt"
launcher=()
wait_for "$dir/log.txt" "cube steps done"
ignored=$(awk '/^SigIgn:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
[ -n "$ignored" ] && (((0x$ignored & 0x5) == 0x5)) ||
    fail "SIGHUP and SIGQUIT are no longer ignored (SigIgn ${ignored:-unread})"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
expect_status 0

fi
if lane_takes; then
# Batch mode with a device that draws: the game plays (its scripts run) and nothing is
# shown on the display, on the GL core device and on Vulkan; it ends in order on
# SIGTERM.
for device in glcore vulkan; do
    make_case "batchmode-$device" --renderers 17,21
    start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json -- "-force-$device" -batchmode -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    shown=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -z "$shown" ] || fail "batch mode shows a window: $(xdotool getwindowgeometry "$shown" 2>&1 | tr '\n' ' ')"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" "cube steps done"
    expect_no_text "$dir/log.txt" "Unable to create the game window"
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# A window the display cannot make as asked: a stereo one on a display without a stereo
# visual (on the GL core device and on Vulkan) opens a mono window, and "-force-wayland"
# without a Wayland display opens on X11, each saying so; a video driver that makes no
# window at all (SDL's dummy, without OpenGL) ends the player with status 1 and the
# reason instead of playing where nobody sees it.
for entry in "stereo-glcore:There is no stereo window on this display (:-enable-stereoscopic3d -force-glcore" \
    "stereo-vulkan:There is no stereo window on this display (:-enable-stereoscopic3d -force-vulkan" \
    "nowayland:There is no Wayland display (:-force-wayland" "nowindow:No game window could be made, exiting:"; do
    name=${entry%%:*}
    rest=${entry#*:}
    line=${rest%%:*}
    make_case "window-$name" --renderers 17,21
    video=()
    [ "$name" != nowindow ] || video=(SDL_VIDEODRIVER=dummy)
    # shellcheck disable=SC2086 # the options are words
    start WAYLAND_DISPLAY=quarn-no-such-display "${video[@]}" VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json -- ${rest#*:} \
        -screen-fullscreen 0 -logfile "$dir/log.txt"
    wait_for "$dir/log.txt" "cube steps done"
    shown=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" "$line"
    if [ "$name" = nowindow ]; then
        expect_text "$dir/log.txt" "Unable to create the game window: "
        expect_no_text "$dir/log.txt" "cube steps done"
        expect_status 1
    else
        [ -n "$shown" ] || fail "no window on the display"
        expect_no_text "$dir/log.txt" "Unable to create the game window"
        expect_text "$dir/log.txt" "cube steps done"
        expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
        expect_status 0
    fi
done

fi
if lane_takes; then
# Full screen at a size past the display's in a side, on the 1920 x 1080 display without
# a window manager: the window covers the display and no more (the player places it
# there itself), and the picture is the desktop's, on the GL core device and on Vulkan.
for size in 2500x1400 1600x1200; do
    for device in glcore vulkan; do
        make_case "fullscreen-past-$device-$size" --renderers 17,21 --product "Past$size"
        start VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json -- "-force-$device" -screen-fullscreen 1 \
            -screen-width "${size%x*}" -screen-height "${size#*x}" -logfile "$dir/log.txt"
        wait_for "$dir/log.txt" "cube steps done"
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        placed=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Position: \([-0-9,]*\).*/\1/p; s/^ *Geometry: //p' | tr '\n' ' ')
        kill -TERM "$pid" 2>/dev/null
        wait "$pid"
        status=$?
        [ "$placed" = "0,0 1920x1080 " ] || fail "the window is at '$placed', not 0,0 1920x1080"
        expect_text "$dir/log.txt" "Using native desktop resolution 1920 x 1080"
        expect_text "$dir/log.txt" "requesting fullscreen 1920 x 1080"
        expect_no_text "$dir/log.txt" "The full screen window is"
        expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
        expect_status 0
    done
done

fi
if lane_takes; then
# Two sample games written without a company or product, played at once by one user:
# each is its scene's product, so each keeps its own log and preferences and its window
# has that title.
shared=
for scene in sample cube; do
    make_case "product-$scene" --scene "$scene" --renderers 17
    shared=${shared:-$dir/config}
    start XDG_CONFIG_HOME="$shared" -- -screen-fullscreen 0 -screen-width 320 -screen-height 240
    declare "player_$scene=$pid"
    wait_for "$dir/out.txt" "Logging to "
    log=$(sed -n 's/^Logging to //p' "$dir/out.txt" | head -n 1)
    [ "$log" = "$shared/quarn3d/$scene/Player.log" ] || fail "the log is '$log', not $shared/quarn3d/$scene/Player.log"
    [ -z "$log" ] || wait_for "$log" "cube steps done"
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    title=$(xdotool getwindowname "$window" 2>/dev/null)
    [ "$title" = "$scene" ] || fail "the window's title is '$title', not $scene"
done
for scene in sample cube; do
    pid=player_$scene
    pid=${!pid}
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$shared/quarn3d/$scene/Player.log" "cube steps done"
    [ -f "$shared/quarn3d/$scene/prefs" ] || fail "no preferences in quarn3d/$scene"
    expect_status 0
done

fi
if lane_takes; then
# A log file that opens and takes nothing (/dev/full, as a full disk): standard error
# says so with the path and the reason, and the log goes on on standard output. The
# timed field quits by itself.
make_case logfull --scene field --count 1 --renderers 4
start -- -nographics -logfile /dev/full
wait "$pid"
status=$?
expect_text "$dir/out.txt" "Unable to write the log file '/dev/full': No space left on device - the log goes to standard output"
expect_text "$dir/out.txt" "Found path: "
expect_text "$dir/out.txt" "field frame usec "
expect_status 0

fi
if lane_takes; then
# A game folder whose path holds a colon (the managed runtime's list of assembly folders
# is ':'-separated) or a backslash (an ordinary character in a path of this machine)
# starts and plays like any other.
for folder in colon:'Game: Special Edition' backslash:'back\slash'; do
    make_case "folder-${folder%%:*}" --renderers 4
    mkdir "$dir/${folder#*:}"
    mv "$dir/QuarnPlayer" "$dir/QuarnPlayer_Data" "$dir/${folder#*:}/"
    launcher=("$dir/${folder#*:}/QuarnPlayer")
    start -- -logfile "$dir/log.txt"
    launcher=()
    wait_for "$dir/log.txt" "cube steps done"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_text "$dir/log.txt" "Found path: $dir/${folder#*:}/QuarnPlayer"
    expect_text "$dir/log.txt" "cube steps done"
    expect_no_text "$dir/log.txt" "There is no data folder"
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
if lane_takes; then
# A game whose player settings ask for the linear colour space (--linear) starts on the
# OpenGL core device and on the Vulkan device (lavapipe, under the validation layer):
# both sample and write sRGB, so the GPU requirement check lets it through. The cube's
# steps run and SIGTERM ends it in order.
for device in glcore vulkan; do
    make_case "linear-$device" --renderers "$([ "$device" = vulkan ] && echo 21,17 || echo 17)" --scene cube --product CubeGame --linear
    if [ "$device" = vulkan ]; then
        vulkan_start
    else
        start -- -force-glcore -screen-width 320 -screen-height 240 -screen-fullscreen 0 -logfile "$dir/log.txt"
    fi
    wait_for "$dir/log.txt" "cube steps done"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    expect_no_text "$dir/log.txt" "GPU not supported"
    expect_text "$dir/log.txt" "cube steps done"
    for report in "Vulkan error" "Validation Error"; do
        expect_no_text "$dir/log.txt" "$report"
    done
    expect_no_error_lines "$dir/log.txt" "$dir/out.txt"
    expect_status 0
done

fi
