#!/usr/bin/env bash
# The real program on the X display in $DISPLAY, when its surroundings fail:
#   folder-gone   the program folder is deleted while the program runs; the
#                 first answer of "New Weapon" then brings the error message
#                 box (its text is checked by tst_newweapondialog), the run
#                 ends there, and the program stays up;
#   no-web-engine the web engine's page process fails at start; the About
#                 window and a browser window still open, and the program
#                 stays up.
# In both, "Quit" then ends the program normally. (No sound server at all is
# covered by the sound tests.)
# usage: surroundings_e2e.sh QUORVIK folder-gone|no-web-engine
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 QUORVIK folder-gone|no-web-engine" >&2; exit 2; }
program_source=$1
case=$2
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"
fail_context=$case

focused=
focused_window_other_than() {
    focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ "$focused" -gt 1 ] || return 1
    local other
    for other in "$@"; do
        [ "$focused" != "$other" ] || return 1
    done
    xwininfo -id "$focused" 2>/dev/null | grep -q 'Map State: IsViewable'
}

alive() {
    kill -0 "$program_pid" 2>/dev/null
}

mkdir "$work/mod"
install -m 0755 "$program_source" "$work/mod/quorvik"

case "$case" in
folder-gone)
    (cd "$work" && QT_QPA_PLATFORM=xcb exec ./mod/quorvik) >"$work/program.log" 2>&1 &
    program_pid=$!
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    form=$(windows_named "$main_title")

    rm -rf "$work/mod"
    click "$form" 196 12 # "New Weapon"
    wait_for focused_window_other_than "$form" || fail "the first prompt did not appear"
    prompt=$focused
    xdotool type --delay 20 li_gone
    xdotool key Return

    wait_for focused_window_other_than "$form" "$prompt" || fail "no message after the failed write"
    box=$focused
    [ "$(xdotool getwindowname "$box")" = Quorvik ] || fail "the window after the prompt is '$(xdotool getwindowname "$box")', not the error message"
    xdotool key Return

    # The run ended there: no second prompt, and the program is still up.
    box_gone() { ! xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable'; }
    wait_for box_gone || fail "the message box did not close"
    alive || fail "the program ended after the failed write"
    one_window_named "$main_title" || fail "the main window is gone"
    [ "$(windows_named '' | grep -c .)" -eq 1 ] || fail "windows other than the main window are open: the run went on"
    [ ! -e "$work/mod" ] || fail "the deleted program folder came back"
    quit_normally "$form"
    echo "PASS: program folder deleted while running"
    ;;
no-web-engine)
    # Every page process starts through this wrapper (Chromium's renderer
    # command prefix), which gives up at once, as a helper that misses a
    # library would; it leaves a mark, so the test knows the engine tried.
    printf '#!/bin/sh\ntouch "%s/helper-tried"\nexit 127\n' "$work" >"$work/broken-QtWebEngineProcess"
    chmod 0755 "$work/broken-QtWebEngineProcess"
    (
        cd "$work/mod"
        export QTWEBENGINE_DISABLE_SANDBOX=1
        export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --renderer-cmd-prefix=$work/broken-QtWebEngineProcess"
        QT_QPA_PLATFORM=xcb exec ./quorvik
    ) >"$work/program.log" 2>&1 &
    program_pid=$!
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    form=$(windows_named "$main_title")

    about_title='^\.\.::About::\.\. \(Brisdane\)$'
    click "$form" 392 14 # "INFO"
    wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
    about=$(windows_named "$about_title")
    click "$about" 70 144 # Label4: a browser window, whose page cannot load
    browser_open() { [ "$(windows_named '^ $' | grep -c .)" -ge 1 ]; }
    wait_for browser_open || fail "Label4 did not open its browser window"
    wait_for test -e "$work/helper-tried" || fail "the web engine never tried to start its helper"
    # The page process has failed by now: the program must still answer.
    responsive() {
        click "$form" 392 14 # "INFO" again: the About window stays one
        one_window_named "$about_title"
    }
    wait_for responsive || fail "the program does not answer"
    alive || fail "the program ended when the web engine could not start"
    quit_normally "$form"
    echo "PASS: web engine cannot start"
    ;;
*)
    echo "$0: unknown case $case" >&2
    exit 2
    ;;
esac
