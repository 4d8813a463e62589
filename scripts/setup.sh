#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not there yet.
# usage: scripts/setup.sh [build|test]...   (default: build)
# Reads scripts/packages/<name>.list; run as root, or with sudo on the PATH.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=(build)

wanted=()
for list in "${lists[@]}"; do
    file="$here/packages/$list.list"
    [ -f "$file" ] || { echo "setup.sh: no package list $file" >&2; exit 2; }
    while read -r name _; do
        case "$name" in ''|'#'*) continue ;; esac
        wanted+=("$name")
    done < "$file"
done

missing=()
for name in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$name")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup.sh: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
