# Sourced by tools/run-player.sh (and tried by tools/test-player.sh): whether a display
# answers, not only whether one is named.
#
# display_answers: status 0 when the X display of $DISPLAY takes a connection, or a
# Wayland display's socket ($WAYLAND_DISPLAY, default wayland-0, under
# $XDG_RUNTIME_DIR) is there; 1 when neither (DISPLAY unset, or naming a display whose
# server is gone).
display_answers() {
    if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
        return 0
    fi
    local wayland=${WAYLAND_DISPLAY:-wayland-0}
    case $wayland in /*) ;; *) wayland=${XDG_RUNTIME_DIR:-/nonexistent}/$wayland ;; esac
    [ -n "${XDG_RUNTIME_DIR:-}${WAYLAND_DISPLAY:-}" ] && [ -S "$wayland" ]
}
