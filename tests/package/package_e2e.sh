#!/usr/bin/env bash
# The Debian package that `cmake --build build --target package` makes, as an
# installer and a user meet it: its file list and fields (the dependencies
# read from the binaries), lintian's verdict, then unpacked into a folder of
# its own with dpkg-deb -x: the manual page, the menu entry, the AppStream
# file, the icons and the sound are sound, and the unpacked program, started
# on a mod folder on the X display, plays its own snd.dat from share/quorvik,
# finds everything it runs (a browser window opens on a stand-in for the
# maker's site, from the browser program in libexec/quorvik, without a message
# box) and writes into the mod folder, never beside itself. It needs the X
# display and the sound server that scripts/test.sh provides.
# usage: package_e2e.sh BUILD_DIR VERSION TEST_HTTP_SERVER
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR VERSION TEST_HTTP_SERVER" >&2; exit 2; }
version=$2
server_program=$3
deb=$1/quorvik_${version}_$(dpkg --print-architecture).deb
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"
. "$(dirname "${BASH_SOURCE[0]}")/installed_program.sh"

[ -f "$deb" ] || fail "no package $deb"

fail_context="file list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort > "$work/files"
sort > "$work/expected_files" <<'LIST'
-rwxr-xr-x root/root ./usr/bin/quorvik
-rwxr-xr-x root/root ./usr/libexec/quorvik/quorvik-browser
-rw-r--r-- root/root ./usr/share/applications/quorvik.desktop
-rw-r--r-- root/root ./usr/share/doc/quorvik/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quorvik/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/24x24/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/quorvik.png
-rw-r--r-- root/root ./usr/share/man/man1/quorvik.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/example.brisdane.quorvik.metainfo.xml
-rw-r--r-- root/root ./usr/share/quorvik/snd.dat
LIST
diff -u "$work/expected_files" "$work/files" >&2 || fail "the package holds other files than expected"

fail_context="fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvik ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)', not utils"
[ "$(field Recommends)" = "sound-theme-freedesktop, qt6-wayland" ] \
    || fail "Recommends is '$(field Recommends)', not sound-theme-freedesktop (the alert sound it falls back to) and qt6-wayland (native Wayland)"
# Versioned entries come from dpkg-shlibdeps, which read them from the
# binaries; the two unversioned ones are loaded at run time, named by no binary.
depends=$(field Depends)
for needed in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6widgets6 (>= ' 'libqt6webenginewidgets6 (>= ' \
              'libcanberra0 (>= ' 'qt6-qpa-plugins' 'libcanberra-pulse'; do
    [[ ", $depends" == *", $needed"* ]] || fail "Depends lacks '$needed': $depends"
done

# Debian's rules: no error and no warning, and no other remark than the ones
# the README's install section explains.
fail_context="lintian"
explained=(
    'I: quorvik: hardening-no-fortify-functions [usr/bin/quorvik]'
    'I: quorvik: hardening-no-fortify-functions [usr/libexec/quorvik/quorvik-browser]'
)
lintian --display-info --pedantic "$deb" > "$work/lintian.log" 2>&1 \
    || fail "lintian could not check $deb: $(cat "$work/lintian.log")"
while read -r line; do
    case "$line" in
        [EW]:*) fail "lintian: $line" ;;
        [IPX]:*)
            known=no
            for remark in "${explained[@]}"; do [ "$line" = "$remark" ] && known=yes; done
            [ "$known" = yes ] || fail "lintian remark that the README does not explain: $line" ;;
    esac
done < "$work/lintian.log"

fail_context="unpacked"
root=$work/root
dpkg-deb -x "$deb" "$root"
touch "$work/unpacked"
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
for size in 16 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/quorvik.png
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x$size" ] || fail "$icon is not a ${size}x$size PNG"
done
metainfo=$root/usr/share/metainfo/example.brisdane.quorvik.metainfo.xml
appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli does not accept $metainfo"
appstreamcli validate-tree --no-net "$root" >&2 || fail "appstreamcli does not accept the unpacked tree"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "$metainfo has no release $version"
grep -qx '<launchable type="desktop-id">quorvik.desktop</launchable>' <(sed 's/^ *//' "$metainfo") \
    || fail "$metainfo does not launch quorvik.desktop"
zcat "$root/usr/share/doc/quorvik/changelog.gz" > "$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] \
    || fail "the changelog's last entry is not for version $version"
head -n1 "$root/usr/share/doc/quorvik/copyright" \
    | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not machine-readable (DEP-5)"
sound=$root/usr/share/quorvik/snd.dat
sound_format=$(soxi -t "$sound") && [ "$sound_format $(soxi -c "$sound") $(soxi -b "$sound")" = "wav 1 16" ] \
    || fail "$sound is not a 16-bit mono wave file"
awk -v length_s="$(soxi -D "$sound")" 'BEGIN { exit !(length_s >= 1 && length_s <= 2) }' \
    || fail "$sound lasts $(soxi -D "$sound") s, not 1 to 2 s"

fail_context="the unpacked program"
check_installed_program "$root" "$root/usr/bin/quorvik" "$root/usr/share/quorvik" "$root/usr/libexec/quorvik"

echo "PASS: package $deb: files, fields, lintian, manual page, menu entry, AppStream file, icons, sound;" \
    "unpacked, it plays its own sound and writes into the mod folder"
