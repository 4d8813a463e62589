#!/usr/bin/env bash
# Runs a test program as an unprivileged user when started as root, because
# root ignores file modes. The program runs from a copy in a fresh folder under
# /tmp: the build tree may lie in a folder that other users cannot enter.
# usage: tests/ini/run_unprivileged.sh PROGRAM [ARGUMENTS]...
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENTS]..." >&2; exit 2; }
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
    exec "$program" "$@"
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
chmod 0755 "$folder"
cp "$program" "$folder/"
cd "$folder"
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups "$folder/$(basename "$program")" "$@" || status=$?
exit "$status"
