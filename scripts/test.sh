#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest, with the X server and the
# sound server the tests need started here and stopped afterwards.
# usage: scripts/test.sh [ctest options]...
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" build test
"$root/scripts/build.sh"
cd "${QUORVIK_BUILD_DIR:-$root/build}"
"$root/scripts/with-xvfb.sh" "$root/scripts/with-pulse.sh" \
    ctest --output-on-failure --timeout 600 "$@"
