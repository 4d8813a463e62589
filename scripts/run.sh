#!/usr/bin/env bash
# Sets up, builds and starts Quorvik.
# usage: scripts/run.sh [MOD_FOLDER]
# The program writes weapon_good.ini beside itself. With MOD_FOLDER (the folder
# that holds the mod's weapon_good.ini), a copy of the program is placed there
# and started from there; without it, build/quorvik is started. With
# QUORVIK_BUILD_DIR=DIR, as for scripts/build.sh, the program is built in and
# taken from DIR.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" build
"$root/scripts/build.sh"

program=${QUORVIK_BUILD_DIR:-$root/build}/quorvik
if [ $# -gt 0 ]; then
    folder=$(cd "$1" && pwd)
    install -m 0755 "$program" "$folder/quorvik"
    program=$folder/quorvik
fi
exec "$program"
