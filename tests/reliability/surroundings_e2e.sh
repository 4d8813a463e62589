#!/usr/bin/env bash
# The real program on the X display in $DISPLAY, when its surroundings fail:
#   folder-gone   the program folder is deleted while the program runs; the
#                 first answer of "New Weapon" then brings the error message
#                 box (its text is checked by tst_newweapondialog), the run
#                 ends there, and the program stays up;
#   no-web-engine the web engine's page processes die as they start;
#   no-helper     the web engine's helper program is missing (hidden through
#                 the engine's own variable for its path);
#   no-browser-program  the program's own browser program (quorvik-browser),
#                 which it looks for beside itself, is missing.
# For the web engine, a link of the About window brings a message box, the
# program stays up with its main window and About window, and once the fault
# is mended the same link opens its browser window on the stand-in site
# (tests/about/test_http_server). The texts of the messages are checked by
# tst_homepages. In each case, "Quit" then ends the program normally. (No
# sound server at all is covered by the sound tests.)
# usage: surroundings_e2e.sh QUORVIK folder-gone
#        surroundings_e2e.sh QUORVIK no-web-engine|no-helper|no-browser-program TEST_HTTP_SERVER WEB_ENGINE_HELPER
set -euo pipefail

[ $# -eq 2 ] || [ $# -eq 4 ] || {
    echo "usage: $0 QUORVIK folder-gone" >&2
    echo "       $0 QUORVIK no-web-engine|no-helper|no-browser-program TEST_HTTP_SERVER WEB_ENGINE_HELPER" >&2
    exit 2
}
program_source=$1
case=$2
server_program=${3:-}
web_engine_helper=${4:-}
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

# The About window's Label4 fails: a message box, which the Return key
# dismisses, and no browser window left; the program, its main window and the
# About window stay. Then the command given mends the fault, and Label4 opens
# DAravuzi on the stand-in site.
link_fails_until() {
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    form=$(windows_named "$main_title")
    click "$form" 392 14 # "INFO"
    wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
    about=$(windows_named "$about_title")

    click "$about" 70 144 # Label4
    wait_for one_window_named '^Quorvik$' || fail "Label4 brought no message box"
    local box
    box=$(windows_named '^Quorvik$')
    xdotool windowfocus --sync "$box" key Return
    box_gone() { ! xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable'; }
    wait_for box_gone || fail "the message box did not close"
    no_browser_window() { [ "$(count_named '^ $')" -eq 0 ]; }
    wait_for no_browser_window || fail "a browser window without its page stayed open"
    program_running || fail "the program ended when the web engine failed"
    one_window_named "$main_title" || fail "the main window is gone"
    one_window_named "$about_title" || fail "the About window is gone"

    "$@"
    click "$about" 70 144 # Label4 again
    browser_open() { [ "$(count_named '^ $')" -eq 1 ]; }
    wait_for browser_open || fail "Label4 did not open DAravuzi once the fault was mended"
    wait_for site_served / || fail "DAravuzi did not fetch / once the fault was mended"
    [ "$(count_named '^Quorvik$')" -eq 0 ] || fail "a message box came once the fault was mended"
    quit_normally "$form"
}

mkdir "$work/mod"
install_program "$program_source" "$work/mod"

# Starts the program in the mod folder, against the stand-in site (started
# first), with the given environment (NAME=VALUE ...) on top of the site's.
start_in_mod() {
    (cd "$work/mod" && QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=$site_flags exec env "$@" ./quorvik) \
        >"$work/program.log" 2>&1 &
    program_pid=$!
}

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
    program_running || fail "the program ended after the failed write"
    one_window_named "$main_title" || fail "the main window is gone"
    [ "$(windows_named '' | grep -c .)" -eq 1 ] || fail "windows other than the main window are open: the run went on"
    [ ! -e "$work/mod" ] || fail "the deleted program folder came back"
    quit_normally "$form"
    echo "PASS: program folder deleted while running"
    ;;
no-web-engine)
    # Every page process of the program's browser program dies as it starts,
    # as one that misses a library would, until the file "mended" exists. The
    # fault comes from outside, as a kill, because the web engine's sandbox
    # (on for a normal user) lets nothing else reach a page process: a wrapper
    # around it, given as the engine's renderer command prefix, starts the
    # process outside the engine's usual way and breaks it under the sandbox.
    # Each kill leaves a mark, so the test knows the engine met the fault.
    start_site "$server_program"
    start_in_mod
    descends_from_program() {
        local pid=$1
        while [ "$pid" -gt 1 ]; do
            [ "$pid" = "$program_pid" ] && return 0
            pid=$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null) || return 1
        done
        return 1
    }
    # A page process is forked by the engine's zygote, so it runs under the
    # zygote's command line: it is a web engine process whose parent is one
    # too, but not the zygote that forks the unsandboxed helpers. Under the
    # sandbox, the zygote's first process forks it into a process namespace
    # of its own, one deeper than its parent's.
    namespace_depth() {
        awk '$1 == "NSpid:" { print NF - 1 }' "/proc/$1/status" 2>/dev/null
    }
    is_page_process() {
        local pid=$1 parent depth parent_depth
        parent=$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null) || return 1
        [ "$(cat "/proc/$parent/comm" 2>/dev/null)" = QtWebEngineProc ] || return 1
        ! tr '\0' '\n' <"/proc/$parent/cmdline" 2>/dev/null | grep -qx -- --no-zygote-sandbox || return 1
        depth=$(namespace_depth "$pid") && parent_depth=$(namespace_depth "$parent") || return 1
        [ "$parent_depth" = 1 ] || [ "$depth" -gt "$parent_depth" ] || return 1
        descends_from_program "$pid"
    }
    (
        while [ ! -e "$work/mended" ]; do
            for pid in $(pgrep -u "$(id -u)" -x QtWebEngineProc || true); do
                if is_page_process "$pid" && kill -KILL "$pid" 2>/dev/null; then
                    touch "$work/page-process-killed"
                fi
            done
            sleep 0.02
        done
    ) &
    helper_pids+=($!)
    mend() {
        [ -e "$work/page-process-killed" ] || fail "the web engine never started a page process"
        touch "$work/mended"
    }
    link_fails_until mend
    echo "PASS: the web engine's page process fails"
    ;;
no-helper)
    mkdir "$work/libexec"
    start_site "$server_program"
    start_in_mod QTWEBENGINEPROCESS_PATH="$work/libexec/QtWebEngineProcess"
    link_fails_until ln -s "$web_engine_helper" "$work/libexec/QtWebEngineProcess"
    echo "PASS: the web engine's helper program is missing"
    ;;
no-browser-program)
    mv "$work/mod/quorvik-browser" "$work/quorvik-browser"
    start_site "$server_program"
    start_in_mod
    link_fails_until mv "$work/quorvik-browser" "$work/mod/quorvik-browser"
    echo "PASS: the browser program is missing"
    ;;
*)
    echo "$0: unknown case $case" >&2
    exit 2
    ;;
esac
