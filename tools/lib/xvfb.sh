# Sourced by the scripts that run the player on an X display (tools/test-player.sh,
# tools/test-gfx-device-player.sh, tools/make-screenshot.sh): one way to start a
# virtual X server for them when there is no display.
#
# xvfb_start <folder> <width>x<height>x<depth>: when $DISPLAY is empty, starts an Xvfb
# with one screen of that size (its display number and log go to <folder>), returns
# once it is ready and exports DISPLAY; xvfb_pid is then its process. With a display
# already there it does nothing. When Xvfb does not start it prints its log and exits
# the script with status 2.
# xvfb_stop: ends the Xvfb that xvfb_start started, if any (for the caller's EXIT trap).
xvfb_pid=

xvfb_start() {
    local folder=$1 screen=$2 number=
    [ -z "${DISPLAY:-}" ] || return 0
    # Xvfb writes the display number it took to file descriptor 3, a pipe, once it is
    # ready; the read ends with the number or with Xvfb's end. (A file there, polled
    # while Xvfb lived, never got the number on a full disk, and the wait never ended.)
    local pipe
    exec {pipe}< <(exec Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>&1 1>/dev/null 2>"$folder/xvfb.log")
    xvfb_pid=$!
    read -r number <&"$pipe" || true
    exec {pipe}<&-
    [ -n "$number" ] || { echo "Xvfb did not start:" >&2; cat "$folder/xvfb.log" >&2 || true; exit 2; }
    export DISPLAY=:$number
}

xvfb_stop() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
