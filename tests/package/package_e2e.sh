#!/usr/bin/env bash
# The Debian package that `cmake --build build --target package` makes, as an
# installer and a user meet it: its file list and fields (the dependencies
# read from the binaries), then unpacked into a folder of its own with
# dpkg-deb -x: the manual page and the menu entry are sound, and the unpacked
# program, started on a mod folder on the X display, finds everything it runs
# (a browser window opens on a stand-in for the maker's site, without a
# message box) and writes into the mod folder, not beside itself.
# usage: package_e2e.sh BUILD_DIR VERSION TEST_HTTP_SERVER
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR VERSION TEST_HTTP_SERVER" >&2; exit 2; }
version=$2
server_program=$3
deb=$1/quorvik_${version}_$(dpkg --print-architecture).deb
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"

[ -f "$deb" ] || fail "no package $deb"

fail_context="file list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort > "$work/files"
sort > "$work/expected_files" <<'LIST'
-rwxr-xr-x root/root ./usr/bin/quorvik
-rwxr-xr-x root/root ./usr/bin/quorvik-browser
-rw-r--r-- root/root ./usr/share/applications/quorvik.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/man/man1/quorvik.1.gz
LIST
diff -u "$work/expected_files" "$work/files" >&2 || fail "the package holds other files than expected"

fail_context="fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvik ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Versioned entries come from dpkg-shlibdeps, which read them from the
# binaries; the two unversioned ones are loaded at run time, named by no binary.
depends=$(field Depends)
for needed in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6widgets6 (>= ' 'libqt6webenginewidgets6 (>= ' \
              'libcanberra0 (>= ' 'qt6-qpa-plugins' 'libcanberra-pulse'; do
    [[ ", $depends" == *", $needed"* ]] || fail "Depends lacks '$needed': $depends"
done

fail_context="unpacked"
root=$work/root
dpkg-deb -x "$deb" "$root"
man_page=$root/usr/share/man/man1/quorvik.1
zcat "$man_page.gz" > "$work/quorvik.1"
warnings=$(groff -man -Tutf8 -ww -z "$work/quorvik.1" 2>&1)
[ -z "$warnings" ] || fail "the manual page does not format cleanly: $warnings"
for mention in '\-\-choose\-folder' 'MOD_FOLDER' 'weapon_good.ini' "Quorvik $version"; do
    grep -qF -- "$mention" "$work/quorvik.1" || fail "the manual page does not mention $mention"
done
desktop=$root/usr/share/applications/quorvik.desktop
desktop-file-validate "$desktop" >&2 || fail "the menu entry is not a valid desktop entry"
grep -qx 'Exec=quorvik --choose-folder' "$desktop" || fail "the menu entry does not start quorvik --choose-folder"
grep -qx 'Icon=quorvik' "$desktop" || fail "the menu entry does not name the icon quorvik"
[ "$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/32x32/apps/quorvik.png")" = "PNG 32x32" ] \
    || fail "the icon is not a 32x32 PNG"

fail_context="the unpacked program"
program=$root/usr/bin/quorvik
[ "$("$program" --version 2>/dev/null)" = "Quorvik $version" ] || fail "--version does not print Quorvik $version"
mkdir "$work/mod"
start_site "$server_program"
(cd "$work" && QTWEBENGINE_CHROMIUM_FLAGS=$site_flags QT_QPA_PLATFORM=xcb exec "$program" "$work/mod") \
    >"$work/program.log" 2>&1 &
program_pid=$!
wait_for one_window_named "$main_title" || fail "the main window did not appear"
click "$(windows_named "$main_title")" 392 14 # "INFO"
wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
click "$(windows_named "$about_title")" 70 144 # Label4
browser_open() { [ "$(count_named '^ $')" -eq 1 ]; }
wait_for browser_open || fail "Label4 did not open its browser window"
wait_for site_served / || fail "the browser window did not fetch / from the stand-in site"
[ "$(count_named '^Quorvik$')" -eq 0 ] || fail "a message box came with the browser window"
first_answer_into "$work/mod/weapon_good.ini" li_packaged
kill_program
written=$(find "$root" -name 'weapon_good.ini*')
[ -z "$written" ] || fail "the unpacked program wrote beside itself: $written"

echo "PASS: package $deb: files, fields, manual page, menu entry; unpacked, it writes into the mod folder"
