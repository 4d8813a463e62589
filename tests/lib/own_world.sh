#!/usr/bin/env bash
# Runs a command in a world of its own: a home, configuration, cache, data,
# runtime and temporary folder of its own, in one temporary folder that is
# removed afterwards, and a private session bus (dbus-run-session) that ends
# with the command. Nothing comes from the desktop of whoever runs it: no bus
# of theirs, no bus started on demand through the X display (dbus-launch), no
# settings, no accessibility bus.
# usage: tests/lib/own_world.sh COMMAND [ARG]...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }

world=$(mktemp -d "${TMPDIR:-/tmp}/quorvik-world.XXXXXX")
trap 'rm -rf "$world"' EXIT
# Mode 0700, which the runtime folder must have and the others may as well.
mkdir -m 0700 "$world/home" "$world/config" "$world/cache" "$world/data" "$world/runtime" "$world/tmp"

status=0
env -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS -u XDG_CONFIG_DIRS -u XDG_DATA_DIRS \
    -u SESSION_MANAGER \
    HOME="$world/home" XDG_CONFIG_HOME="$world/config" XDG_CACHE_HOME="$world/cache" \
    XDG_DATA_HOME="$world/data" XDG_RUNTIME_DIR="$world/runtime" TMPDIR="$world/tmp" \
    dbus-run-session -- "$@" || status=$?
exit "$status"
