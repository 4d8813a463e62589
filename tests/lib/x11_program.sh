# Shared by the end-to-end scripts that drive the real program on the X
# display in $DISPLAY. Source it after `set -euo pipefail`. It makes a work
# folder ($work) and removes it on exit, together with the program
# ($program_pid) and any helper processes listed in $helper_pids.
# The program's output is expected in $work/program.log; fail() shows it.
# The windows are found and clicked through x11_windows.sh.

[ -n "${DISPLAY:-}" ] || { echo "$0: needs an X display; run it through scripts/test.sh" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/x11_windows.sh"

work=$(mktemp -d)
program_pid=
helper_pids=()
fail_context=

cleanup() {
    local pid
    for pid in $program_pid "${helper_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL${fail_context:+ ($fail_context)}: $*" >&2
    if [ -s "$work/program.log" ]; then
        echo "--- program output" >&2
        cat "$work/program.log" >&2
    fi
    exit 1
}

# The program has not ended.
program_running() {
    kill -0 "$program_pid" 2>/dev/null
}

# The program keeps running for the given number of seconds; fails as soon as
# it ends.
runs_on_for() {
    local now=${EPOCHREALTIME/./}
    local deadline=$((now + $1 * 1000000))
    while [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
        program_running || fail "the program ended within $1 s"
        sleep 0.1
    done
}

# The stand-in for the maker's site (TEST_HTTP_SERVER) on 127.0.0.1. It logs
# each request to $work/server.log; $site_flags are the web engine's flags
# that send the site's host name there.
start_site() {
    "$1" >"$work/server.log" &
    helper_pids+=($!)
    wait_for grep -qs '^port [0-9][0-9]*$' "$work/server.log" || fail "the stand-in site did not start"
    local port
    port=$(awk '$1 == "port" { print $2; exit }' "$work/server.log")
    site_flags="--disable-gpu --host-resolver-rules=\"MAP brisdane.example 127.0.0.1:$port\""
}

# The stand-in site has served the path.
site_served() {
    grep -qx "GET $1 brisdane.example" "$work/server.log"
}

# Installs the program (PROGRAM) into a folder as a modder has it, with the
# browser program that it finds beside itself (as the build leaves it beside
# the program).
install_program() {
    install -m 0755 "$1" "$2/quorvik"
    install -m 0755 "$(dirname "$1")/quorvik-browser" "$2/quorvik-browser"
}

# The program (PROGRAM) installed in $work as a modder has it and started
# there against the stand-in site (TEST_HTTP_SERVER); returns once its main
# window, $form, is up.
start_program_on_site() {
    start_site "$2"
    install_program "$1" "$work"
    (cd "$work" && QTWEBENGINE_CHROMIUM_FLAGS=$site_flags exec ./quorvik) >"$work/program.log" 2>&1 &
    program_pid=$!
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    form=$(windows_named "$main_title")
}

# The program's processes: the program and the browser program it started.
program_pids() {
    [ -n "$program_pid" ] || return 0
    echo "$program_pid"
    pgrep -P "$program_pid" -x quorvik-browser || true
}

# The program's shown windows (its browser program's included) whose title
# matches a regular expression.
windows_named() {
    windows_of_processes "$1" $(program_pids)
}

count_named() {
    windows_named "$1" | grep -c . || true
}

one_window_named() {
    [ "$(count_named "$1")" -eq 1 ]
}

# The program ends by itself, successfully, and so does the other process
# given (its browser program), if any; else fails with the message given.
# usage: program_ends [PID [MESSAGE]]
program_ends() {
    local ending=$program_pid other=${1:-} message=${2:-"the program or its browser program runs on"}
    program_pid=
    ended() { process_gone "$ending" && { [ -z "$other" ] || process_gone "$other"; }; }
    wait_for ended || { program_pid=$ending; fail "$message"; }
    local status=0
    wait "$ending" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# "Quit" on the main window: the program ends at once, successfully, and its
# browser program with it.
quit_normally() {
    local browser
    browser=$(pgrep -P "$program_pid" -x quorvik-browser || true)
    click "$1" 360 14 # "Quit"
    program_ends "$browser" "Quit did not end the program and its browser program"
}

focused=
focused_is() {
    focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ "$focused" = "$1" ]
}

# On the main window: "New Weapon", then the first prompt answered with a
# nickname, which must reach the given weapon_good.ini.
# usage: first_answer_into WEAPON_GOOD_INI NICKNAME
first_answer_into() {
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    local main prompt
    main=$(windows_named "$main_title")
    click "$main" 196 12 # "New Weapon"
    wait_for one_window_named '^Form1$' || fail "the first prompt did not appear"
    prompt=$(windows_named '^Form1$')
    xdotool windowfocus "$prompt" 2>/dev/null || true
    wait_for focused_is "$prompt" || fail "the first prompt did not take the focus"
    # Typed twice over a select-all: keys that reach a slow program before its
    # field has the focus are not lost for the answer.
    xdotool type --delay 5 -- "$2"
    xdotool key ctrl+a
    xdotool type --delay 5 -- "$2"
    xdotool key Return
    wait_for grep -qF "nickname=$2"$'\r' "$1" || fail "nickname=$2 did not reach $1"
}

# Ends the program under test without asking it, for a run left mid-prompt.
kill_program() {
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
}
