#!/usr/bin/env bash
# Runs a command with a private sound server, then stops it.
# usage: scripts/with-pulse.sh COMMAND [ARG]...
# The server is a PulseAudio with one null sink (nullsink, its recording side
# nullsink.monitor) that is kept running by a silent stream. The command finds
# it through XDG_RUNTIME_DIR and PULSE_SERVER. When the server cannot start,
# this says so on stderr and runs the command without one.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }

runtime=$(mktemp -d) # mode 0700, which the sound clients insist on
socket=$runtime/pulse/native
pulse_pid=
keep_pid=

stop() {
    if [ -n "$keep_pid" ]; then
        kill "$keep_pid" 2>/dev/null || true
        wait "$keep_pid" 2>/dev/null || true
    fi
    if [ -n "$pulse_pid" ]; then
        kill "$pulse_pid" 2>/dev/null || true
        wait "$pulse_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap stop EXIT

# Starts the server and waits (up to 10 s) until it answers; on failure sets
# reason and returns non-zero. It runs in this shell, not in a subshell, so that
# the process ids stay known to stop().
reason=
start_pulse() {
    if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null \
        || ! command -v pacat >/dev/null; then
        reason="pulseaudio or pulseaudio-utils is not installed"
        return 1
    fi
    # The bus address leads nowhere on purpose: the server has no use for D-Bus
    # and must not launch a bus of its own.
    XDG_RUNTIME_DIR=$runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/no-bus \
        pulseaudio -n --daemonize=no --use-pid-file=no \
            --exit-idle-time=-1 --disallow-exit --realtime=no --high-priority=no \
            --log-target=stderr \
            -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
            -L "module-null-sink sink_name=nullsink" </dev/null >"$runtime/pulseaudio.log" 2>&1 &
    pulse_pid=$!

    local deadline=$((SECONDS + 10))
    until PULSE_SERVER=unix:$socket pactl info >/dev/null 2>&1; do
        if ! kill -0 "$pulse_pid" 2>/dev/null; then
            wait "$pulse_pid" 2>/dev/null || true
            pulse_pid=
            reason="pulseaudio exited: $(tail -n 1 "$runtime/pulseaudio.log" 2>/dev/null)"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            reason="pulseaudio did not answer within 10 s"
            kill "$pulse_pid" 2>/dev/null || true
            wait "$pulse_pid" 2>/dev/null || true
            pulse_pid=
            return 1
        fi
        sleep 0.1
    done
    PULSE_SERVER=unix:$socket pactl set-default-sink nullsink

    # A sink with no stream is idle, and the first sound after that starts
    # about a second late; a stream of silence keeps it running.
    PULSE_SERVER=unix:$socket pacat --playback --raw --latency-msec=50 /dev/zero \
        </dev/null >/dev/null 2>&1 &
    keep_pid=$!
}

if start_pulse; then
    export XDG_RUNTIME_DIR=$runtime
    export PULSE_SERVER=unix:$socket
else
    echo "with-pulse.sh: no sound server for this run: $reason" >&2
fi

"$@"
