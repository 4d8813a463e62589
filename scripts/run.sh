#!/usr/bin/env bash
# Sets up, builds and starts Quorvik.
# usage: scripts/run.sh [MOD_FOLDER]
# With MOD_FOLDER (the folder that holds the mod's weapon_good.ini), the
# program works on that folder; without it, on its own folder (build/). Nothing
# is copied anywhere. With QUORVIK_BUILD_DIR=DIR, as for scripts/build.sh, the
# program is built in and taken from DIR.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" build
"$root/scripts/build.sh"

exec "${QUORVIK_BUILD_DIR:-$root/build}/quorvik" "$@"
