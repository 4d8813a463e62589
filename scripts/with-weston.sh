#!/usr/bin/env bash
# Runs a command as a native Wayland client: a Weston compositor is started on
# the X display in $DISPLAY (as scripts/with-xvfb.sh provides), as one X
# window that is its screen, and stopped afterwards. The command gets
# WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland, and a runtime folder of its own
# (XDG_RUNTIME_DIR) that holds the compositor's socket.
# usage: scripts/with-weston.sh COMMAND [ARG]...
# Weston's X11 back end rather than its headless one: it gives the compositor
# a seat with a keyboard and a pointer, which Qt's Wayland client needs (without
# one it crashes painting a text field), and keys sent by xdotool to Weston's
# window reach the Wayland window that has the focus. That window's X id is in
# $WESTON_X11_WINDOW.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "$0: needs an X display for Weston's window; run it through scripts/with-xvfb.sh" >&2; exit 2; }
command -v weston >/dev/null || { echo "$0: weston is not installed (scripts/setup.sh test installs it)" >&2; exit 2; }

runtime=$(mktemp -d) # mode 0700, which Wayland's runtime folder must have
socket=wayland-quorvik
weston_pid=
stop() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap stop EXIT

# The pixman renderer: no GPU on a test machine, and GL through Xvfb is slow.
# No idle time: a screen that blanks or locks would swallow the keys.
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --no-config \
    --socket="$socket" --idle-time=0 --width=1280 --height=1024 \
    --log="$runtime/weston.log" </dev/null >/dev/null 2>&1 &
weston_pid=$!

# Ready once its socket is there and its window, which comes a little later.
weston_window() {
    xdotool search --class '^Weston Compositor$' 2>/dev/null
}
deadline=$((SECONDS + 20))
until [ -S "$runtime/$socket" ] && [ "$(weston_window | grep -c .)" -eq 1 ]; do
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        weston_pid=
        echo "$0: weston ended before it was ready:" >&2
        cat "$runtime/weston.log" >&2
        exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "$0: weston did not open $runtime/$socket and one X window within 20 s:" >&2
        cat "$runtime/weston.log" >&2
        exit 1
    fi
    sleep 0.05
done

export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
WESTON_X11_WINDOW=$(weston_window)
export WESTON_X11_WINDOW
# Keys go to Weston from the start: a focus that arrives with the first key
# makes Weston hand its keyboard to the Wayland window anew, and that key can
# be lost on the way.
xdotool windowfocus --sync "$WESTON_X11_WINDOW"
status=0
"$@" || status=$?
exit "$status"
