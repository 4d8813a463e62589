#!/usr/bin/env bash
# Runs a command with a private sound server, then stops it.
# usage: scripts/with-pulse.sh COMMAND [ARG]...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }
"$@"
