#!/usr/bin/env bash
# The real program on the X display in $DISPLAY with its browser windows in
# the browser program (quorvik-browser) beside it, the two processes working as
# one program:
#   one-of-each   a link clicked again brings its open window forward without
#                 reloading it; a closed window opens afresh and loads its page
#                 again; both are open beside the About window; the web engine
#                 is loaded in the browser program only, never in the program
#                 itself; the browser program ends when both are closed (the
#                 web engine leaves memory), and the next click starts it
#                 again; "Quit" ends both processes at once;
#   last-window   the program runs on while only browser windows are open, and
#                 ends, with its browser program, when the last one closes;
#   one-by-one    with no link clicked, closing the About window and then the
#                 main window ends the program;
#   killed        the program killed outright takes its browser program, the
#                 web engine's processes and the windows with it;
#   quit-hung     with a stand-in browser program that answers but goes on
#                 after the end of its commands, "Quit" takes every window of
#                 the program off the screen before it waits for the browser
#                 program, which is killed, and the program ends;
#   silent-last-window  with a stand-in browser program that reads its
#                 commands and never answers, the windows closed one by one:
#                 within the program's limit a message box says the page
#                 cannot be shown, the browser program is killed, and the
#                 program ends once the box is read.
# usage: browser_process_e2e.sh QUORVIK TEST_HTTP_SERVER CLOSE_WINDOW CASE
set -euo pipefail

[ $# -eq 4 ] || {
    echo "usage: $0 QUORVIK TEST_HTTP_SERVER CLOSE_WINDOW one-of-each|last-window|one-by-one|killed|quit-hung|silent-last-window" >&2
    exit 2
}
program_source=$1
server_program=$2
close_window=$3
case=$4
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"
fail_context=$case

# The browser windows have a blank title; DAravuzi is 595x411, HPBrisdane
# 594x427.
browser_window_sized() {
    local id
    for id in $(windows_named '^ $'); do
        xwininfo -id "$id" | grep -q "^ *Width: ${1%x*}$" && xwininfo -id "$id" | grep -q "^ *Height: ${1#*x}$" \
            && { echo "$id"; return 0; }
    done
    return 1
}
count_served() {
    grep -cx "GET $1 brisdane.example" "$work/server.log" || true
}
browser_program() {
    pgrep -P "$program_pid" -x quorvik-browser
}
gone() {
    ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# A stand-in for the browser program, put in the real one's place; it writes
# its process id to $work/stand-in.pid and then runs the given shell commands.
stand_in() {
    printf '#!/bin/sh\necho $$ >"%s/stand-in.pid"\n%s\n' "$work" "$1" >"$work/quorvik-browser"
}
stand_in_gone() {
    [ -s "$work/stand-in.pid" ] && process_gone "$(cat "$work/stand-in.pid")"
}

# Closes the windows given, one by one, each gone before the next.
close_one_by_one() {
    local window
    for window in "$@"; do
        "$close_window" "$window"
        wait_for gone "$window" || fail "window $window did not close"
    done
}

start_program_on_site "$program_source" "$server_program"
! browser_program >/dev/null || fail "the browser program runs before a link was clicked"
click "$form" 392 14 # "INFO"
wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
about=$(windows_named "$about_title")

case "$case" in
one-by-one)
    close_one_by_one "$about" "$form"
    program_ends
    echo "PASS: the program ends when its last window, the main window, closes"
    exit 0
    ;;
quit-hung)
    # At the end of its commands it counts the program's windows still on
    # screen, then stays on (the test's own clean-up ends it with SIGTERM).
    stand_in "trap '' HUP INT
while read -r command name; do echo \"shown \$name\"; done
xdotool search --all --onlyvisible --pid \$PPID 2>/dev/null | grep -c . >\"$work/windows-at-end\"
exec sleep 600"
    click "$about" 70 144 # Label4
    wait_for test -s "$work/stand-in.pid" || fail "Label4 did not start the stand-in browser program"
    helper_pids+=("$(cat "$work/stand-in.pid")")
    click "$form" 360 14 # "Quit"
    program_ends "$(cat "$work/stand-in.pid")"
    [ -s "$work/windows-at-end" ] || fail "the stand-in never read the end of its commands"
    [ "$(cat "$work/windows-at-end")" -eq 0 ] \
        || fail "$(cat "$work/windows-at-end") windows of the program stayed on screen while it waited for its browser program"
    echo "PASS: Quit takes every window away and kills a browser program that stays on"
    exit 0
    ;;
silent-last-window)
    stand_in "trap '' HUP INT
while read -r command name; do :; done
exec sleep 600"
    click "$about" 70 144 # Label4
    wait_for test -s "$work/stand-in.pid" || fail "Label4 did not start the stand-in browser program"
    helper_pids+=("$(cat "$work/stand-in.pid")")
    close_one_by_one "$about" "$form"
    # The program's limit is 20 s; wait_for gives up after a minute.
    wait_for one_window_named '^Quorvik$' || fail "no message box came for the unanswered window"
    wait_for stand_in_gone || fail "the browser program that never answered was not ended"
    box=$(windows_named '^Quorvik$')
    xdotool windowfocus --sync "$box" key Return
    program_ends
    echo "PASS: a browser program that never answers is ended, said so, and the program ends"
    exit 0
    ;;
esac

click "$about" 70 144 # Label4
wait_for browser_window_sized 595x411 >/dev/null || fail "Label4 did not open DAravuzi"
site=$(browser_window_sized 595x411)
wait_for site_served / || fail "DAravuzi did not fetch /"
browser=$(browser_program) || fail "no browser program runs with DAravuzi open"

case "$case" in
one-of-each)
    click "$about" 70 144 # Label4 again
    click "$about" 40 192 # Label6: the browser program takes the commands in turn
    wait_for browser_window_sized 594x427 >/dev/null || fail "Label6 did not open HPBrisdane"
    wait_for site_served /brisdane.htm || fail "HPBrisdane did not fetch /brisdane.htm"
    [ "$(browser_window_sized 595x411)" = "$site" ] || fail "Label4 again replaced DAravuzi"
    [ "$(count_named '^ $')" -eq 2 ] || fail "expected two browser windows, found $(count_named '^ $')"
    [ "$(count_served /)" -eq 1 ] || fail "Label4 again reloaded DAravuzi's page"
    [ "$(pgrep -P "$program_pid" -xc quorvik-browser)" -eq 1 ] || fail "more than one browser program runs"
    # The web engine sits in the browser program's memory, never in the
    # program's own.
    ! grep -q 'libQt6WebEngine' "/proc/$program_pid/maps" || fail "the program itself loaded the web engine"
    grep -q 'libQt6WebEngineCore' "/proc/$browser/maps" || fail "the browser program has no web engine loaded"

    "$close_window" "$site"
    wait_for gone "$site" || fail "DAravuzi did not close"
    click "$about" 70 144 # Label4 once DAravuzi is closed
    wait_for browser_window_sized 595x411 >/dev/null || fail "Label4 did not open DAravuzi afresh"
    served_twice() { [ "$(count_served /)" -eq 2 ]; }
    wait_for served_twice || fail "DAravuzi opened afresh did not fetch / again"
    [ "$(browser_program)" = "$browser" ] || fail "the browser program was started again"
    [ "$(count_named '')" -eq 4 ] || fail "expected four windows, found $(count_named '')"

    for window in $(windows_named '^ $'); do
        "$close_window" "$window"
    done
    wait_for process_gone "$browser" || fail "the browser program runs on with no window left"
    program_running || fail "the program ended with its main window open"
    click "$about" 40 192 # Label6 with no browser program running
    wait_for browser_window_sized 594x427 >/dev/null || fail "Label6 did not start the browser program again"
    served_twice() { [ "$(count_served /brisdane.htm)" -eq 2 ]; }
    wait_for served_twice || fail "HPBrisdane opened afresh did not fetch /brisdane.htm again"
    quit_normally "$form"
    echo "PASS: one window of each kind across the two processes, and Quit ends both"
    ;;
last-window)
    click "$about" 40 192 # Label6
    wait_for browser_window_sized 594x427 >/dev/null || fail "Label6 did not open HPBrisdane"
    section=$(browser_window_sized 594x427)
    close_one_by_one "$form" "$about" "$site"
    runs_on_for 2
    [ "$(count_named '')" -eq 1 ] || fail "expected HPBrisdane alone, found $(count_named '') windows"
    "$close_window" "$section"
    program_ends "$browser" "the program or its browser program runs on with no window left"
    echo "PASS: the program ends with its last window, a browser window"
    ;;
killed)
    engine=$(pgrep -P "$browser" | tr '\n' ' ')
    [ -n "$engine" ] || fail "the browser program has no web engine processes"
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    all_gone() {
        local pid
        for pid in "$browser" $engine; do
            process_gone "$pid" || return 1
        done
        gone "$site"
    }
    wait_for all_gone || fail "the browser program, its engine or DAravuzi outlived the killed program"
    echo "PASS: the browser program and its windows end with the killed program"
    ;;
*)
    echo "$0: unknown case $case" >&2
    exit 2
    ;;
esac
