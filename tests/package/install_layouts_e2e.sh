#!/usr/bin/env bash
# The program built with other install folders than Debian's, installed, then
# moved as a whole: it finds its own files from its own folder, as the
# build's install folders say. The layout: helpers in lib/ as Arch Linux lays
# packages out (-DCMAKE_INSTALL_LIBEXECDIR=lib), the program in games/ as
# Debian lays out games (-DCMAKE_INSTALL_BINDIR=games), under a prefix in
# /opt; installed with DESTDIR, then moved to a folder of another name. There
# it plays its own sound, opens a browser window from its helpers' folder and
# writes into the mod folder (installed_program.sh). It needs the X display
# and the sound server that scripts/test.sh provides.
# usage: install_layouts_e2e.sh SOURCE_DIR VERSION TEST_HTTP_SERVER
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR VERSION TEST_HTTP_SERVER" >&2; exit 2; }
source_dir=$1
version=$2
server_program=$3
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"
. "$(dirname "${BASH_SOURCE[0]}")/installed_program.sh"

fail_context="build and install"
build=$work/build
cmake -S "$source_dir" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/opt/quorvik \
    -DCMAKE_INSTALL_BINDIR=games -DCMAKE_INSTALL_LIBEXECDIR=lib >"$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; fail "cmake could not configure the build"; }
cmake --build "$build" --parallel "$(nproc)" >>"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; fail "the build failed"; }
DESTDIR=$work/stage cmake --install "$build" >>"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; fail "the install failed"; }
for file in games/quorvik lib/quorvik/quorvik-browser share/quorvik/snd.dat; do
    [ -f "$work/stage/opt/quorvik/$file" ] || fail "the install has no $file under its prefix"
done
rm -rf "$build"

fail_context="installed under /opt, then moved"
moved=$work/elsewhere/quorvik-moved
mkdir -p "$work/elsewhere"
mv "$work/stage/opt/quorvik" "$moved"
check_installed_program "$moved" "$moved/games/quorvik" "$moved/share/quorvik" "$moved/lib/quorvik"

echo "PASS: built with games/ and lib/ under /opt, installed and moved: it plays its own sound," \
    "opens its browser program and writes into the mod folder"
