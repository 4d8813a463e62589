#!/usr/bin/env bash
# The real program on the X display in $DISPLAY with its browser windows in
# the browser program (quorvik-browser) beside it, the two processes working as
# one program:
#   one-of-each   a link clicked again brings its open window forward without
#                 reloading it; a closed window opens afresh and loads its page
#                 again; both are open beside the About window; the browser
#                 program ends when both are closed (the web engine leaves
#                 memory), and the next click starts it again; "Quit" ends
#                 both processes at once;
#   last-window   the program runs on while only browser windows are open, and
#                 ends, with its browser program, when the last one closes;
#   killed        the program killed outright takes its browser program, the
#                 web engine's processes and the windows with it.
# usage: browser_process_e2e.sh QUORVIK TEST_HTTP_SERVER CLOSE_WINDOW one-of-each|last-window|killed
set -euo pipefail

[ $# -eq 4 ] || {
    echo "usage: $0 QUORVIK TEST_HTTP_SERVER CLOSE_WINDOW one-of-each|last-window|killed" >&2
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

start_program_on_site "$program_source" "$server_program"
! browser_program >/dev/null || fail "the browser program runs before a link was clicked"
click "$form" 392 14 # "INFO"
wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
about=$(windows_named "$about_title")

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
    for window in "$form" "$about" "$site"; do
        "$close_window" "$window"
        wait_for gone "$window" || fail "window $window did not close"
    done
    runs_on_for 2
    [ "$(count_named '')" -eq 1 ] || fail "expected HPBrisdane alone, found $(count_named '') windows"
    "$close_window" "$section"
    ending=$program_pid
    program_pid=
    ended() { process_gone "$ending" && process_gone "$browser"; }
    wait_for ended || fail "the program or its browser program runs on with no window left"
    status=0
    wait "$ending" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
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
