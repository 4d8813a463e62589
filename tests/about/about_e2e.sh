#!/usr/bin/env bash
# The real program on the X display in $DISPLAY, driven like a modder would:
# "INFO", then each link of the About window, then "Quit". Checks which
# windows are there, their sizes and places, that both pages were fetched from
# a stand-in for the maker's site, that the program runs on with its browser
# windows open, and that "Quit" ends the program. It is started as whoever runs
# the test: as root, the program turns the web engine's sandbox off by itself
# and says so once.
# usage: about_e2e.sh QUORVIK TEST_HTTP_SERVER [--screenshot FILE.png]
set -euo pipefail

[ $# -eq 2 ] || [ $# -eq 4 ] || {
    echo "usage: $0 QUORVIK TEST_HTTP_SERVER [--screenshot FILE.png]" >&2
    exit 2
}
program_source=$1
server_program=$2
screenshot=
if [ $# -eq 4 ]; then
    [ "$3" = --screenshot ] || { echo "$0: unknown option $3" >&2; exit 2; }
    screenshot=$4
fi
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"

# "WIDTHxHEIGHT+X+Y" of a window as the X server has it.
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { printf "%sx%s+%s+%s\n", w, h, x, y }'
}

size_of() {
    geometry "$1" | cut -d+ -f1
}

# The browser windows have a blank title; tell them apart by their size.
browser_window_sized() {
    local id
    for id in $(windows_named '^ $'); do
        [ "$(size_of "$id")" = "$1" ] && { echo "$id"; return 0; }
    done
    return 1
}

# The program as a modder has it: a copy in a folder of its own.
start_program_on_site "$program_source" "$server_program"
[ "$(size_of "$form")" = 407x26 ] || fail "main window is $(size_of "$form"), not 407x26"

click "$form" 392 14 # "INFO"
wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
about=$(windows_named "$about_title")
[ "$(size_of "$about")" = 281x251 ] || fail "About window is $(size_of "$about"), not 281x251"
if [ -n "$screenshot" ]; then
    import -window "$about" "$screenshot"
fi

click "$about" 70 144 # Label4
wait_for browser_window_sized 595x411 >/dev/null || fail "Label4 did not open DAravuzi at 595x411"
wait_for site_served / || fail "DAravuzi did not fetch / from brisdane.example"

click "$about" 40 192 # Label6
wait_for browser_window_sized 594x427 >/dev/null || fail "Label6 did not open HPBrisdane at 594x427"
wait_for site_served /brisdane.htm || fail "HPBrisdane did not fetch /brisdane.htm from brisdane.example"
section=$(browser_window_sized 594x427)
read -r screen_width screen_height < <(xwininfo -root | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w, h }')
expected="594x427+$(((screen_width - 594) / 2))+$(((screen_height - 427) / 2))"
[ "$(geometry "$section")" = "$expected" ] || fail "HPBrisdane is at $(geometry "$section"), not centred at $expected"

runs_on_for 5

sandbox_note="Quorvik runs as root: the web engine's sandbox cannot run as root, so it is off for this program."
notes=$(grep -cxF "$sandbox_note" "$work/program.log" || true)
if [ "$(id -u)" -eq 0 ]; then
    [ "$notes" -eq 1 ] || fail "as root, the note about the sandbox is there $notes times, not once"
else
    [ "$notes" -eq 0 ] || fail "the program says it turned the sandbox off, as a user"
fi

click "$form" 392 14 # "INFO" again: still one About window
one_window_named "$about_title" || fail "a second INFO gave $(count_named "$about_title") About windows"
[ "$(count_named '^ $')" -eq 2 ] || fail "expected two browser windows, found $(count_named '^ $')"
[ "$(count_named '')" -eq 4 ] || fail "expected four windows, found $(count_named '')"

quit_normally "$form"
echo "PASS: About window, both browser windows and Quit"
