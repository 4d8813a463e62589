#!/usr/bin/env bash
# The program's figures beside their references, measured in one run on the X
# display in $DISPLAY, and printed as rows of scripts/bench.sh's table:
#   start         exec to the main window (407x26) mapped, against a bare Qt
#                 window of that size (bench_bare_window), and, shown beside,
#                 against that window with the main window's captions and icon
#                 drawn (bench_bare_window --drawn);
#   memory        RSS of the program's whole process tree 5 s after start, and
#                 again after the About window and both browser windows were
#                 opened and closed again, against the bare window's at 5 s
#                 (and, shown beside, the drawn window's);
#   first page    link click to the page loaded from a stand-in site on
#                 127.0.0.1, against one QWebEngineView loading the same page
#                 (bench_web_view); the page counts as loaded when the engine
#                 asks the site for its icon (/favicon.ico), which it does for
#                 a page it has received;
#   wake-ups      context switches of every thread of the program's processes
#                 over 60 s of idling, in which Timer1 ticks once (at 40 s),
#                 and over the first 30 s of them, when nothing should run.
# Each figure is the median of RUNS runs; program and reference take turns.
# usage: bench/program_bench.sh BUILD_DIR RUNS
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR RUNS" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "$0: needs an X display; run it through scripts/bench.sh" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib/x11_windows.sh"
build=$(cd "$1" && pwd)
runs=$2

program=$build/quorvik
bare=$build/bench/bench_bare_window
web_view=$build/bench/bench_web_view
wait_for_map=$build/bench/bench_wait_for_map
close_window=$build/tests/close_window
server=$build/tests/about/test_http_server

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

die() {
    echo "program_bench.sh: $*" >&2
    exit 1
}

# A process and all its descendants.
tree() {
    local all queue=("$1") pid child
    all=$(ps -e -o pid=,ppid=)
    while [ ${#queue[@]} -gt 0 ]; do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        echo "$pid"
        for child in $(awk -v parent="$pid" '$2 == parent { print $1 }' <<<"$all"); do
            queue+=("$child")
        done
    done
}

# Resident memory of a process tree in KiB.
tree_rss() {
    local total=0 pid rss
    for pid in $(tree "$1"); do
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        total=$((total + ${rss:-0}))
    done
    echo "$total"
}

# Context switches of every thread of a process tree so far.
tree_switches() {
    local total=0 pid n
    for pid in $(tree "$1"); do
        n=$(cat "/proc/$pid"/task/*/status 2>/dev/null \
            | awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }')
        total=$((total + n))
    done
    echo "$total"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Starts a program that shows a 407x26 window; sets $started_pid and $start_ms.
start_window() {
    local line
    line=$("$wait_for_map" 407x26 "$@") || die "$1 showed no 407x26 window"
    read -r start_ms started_pid <<<"$line"
    pids+=("$started_pid")
}

stop_tree() {
    local pid all
    all=$(tree "$1")
    kill "$1" 2>/dev/null || true
    for pid in $all; do
        wait_for process_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    done
}

# The stand-in site; each line of its log starts with the time it was written.
"$server" > >(while IFS= read -r line; do echo "${EPOCHREALTIME/./} $line"; done >"$work/server.log") &
pids+=($!)
wait_for grep -qs ' port [0-9]*$' "$work/server.log" || die "the stand-in site did not start"
port=$(awk '$2 == "port" { print $3; exit }' "$work/server.log")
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --host-resolver-rules=\"MAP brisdane.example 127.0.0.1:$port\""

icons_asked() {
    grep -c ' GET /favicon.ico brisdane.example$' "$work/server.log" || true
}
# Microseconds from $1 to the icon request after the first $2 ones.
ms_to_icon() {
    local asked=$(($2 + 1))
    wait_for eval '[ "$(icons_asked)" -ge '"$asked"' ]' || die "no page was loaded"
    awk -v n="$asked" -v t0="$1" '/ GET \/favicon.ico / && ++seen == n { printf "%.1f\n", ($1 - t0) / 1000 }' \
        "$work/server.log"
}

windows_of() { # visible windows of a process tree titled by a regular expression
    windows_of_processes "$2" $(tree "$1")
}
one_window() {
    [ "$(windows_of "$1" "$2" | grep -c .)" -eq 1 ]
}
count_windows() {
    [ "$(windows_of "$1" "$2" | grep -c .)" -eq "$3" ]
}

: >"$work/start.bare"; : >"$work/start.drawn"; : >"$work/start.quorvik"
: >"$work/rss.bare"; : >"$work/rss.drawn"; : >"$work/rss.quorvik"
: >"$work/rss.after"; : >"$work/page.quorvik"; : >"$work/page.view"; : >"$work/wakeups"
for run in $(seq "$runs"); do
    # Start and memory at 5 s, the bare window, the drawn one and the program
    # in turn.
    for kind in bare drawn quorvik; do
        case $kind in
        bare) start_window "$bare" ;;
        drawn) start_window "$bare" --drawn ;;
        quorvik) start_window "$program" ;;
        esac
        echo "$start_ms" >>"$work/start.$kind"
        sleep "$(awk -v ms="$start_ms" 'BEGIN { print (5000 - ms) / 1000 }')"
        tree_rss "$started_pid" >>"$work/rss.$kind"
        stop_tree "$started_pid"
    done

    # The first browser window, then memory once every window but the main
    # one is closed again.
    start_window "$program"
    quorvik=$started_pid
    form=$(windows_of "$quorvik" "$main_title")
    click "$form" 392 14 # "INFO"
    wait_for one_window "$quorvik" "$about_title" || die "INFO opened no About window"
    about=$(windows_of "$quorvik" "$about_title")
    asked=$(icons_asked)
    t0=${EPOCHREALTIME/./}
    click "$about" 70 144 # Label4
    ms_to_icon "$t0" "$asked" >>"$work/page.quorvik"
    click "$about" 40 192 # Label6
    wait_for count_windows "$quorvik" '^ $' 2 || die "Label6 opened no second browser window"
    wait_for eval '[ "$(icons_asked)" -ge '"$((asked + 2))"' ]' || die "HPBrisdane loaded no page"
    for window in $(windows_of "$quorvik" '^ $') "$about"; do
        "$close_window" "$window"
    done
    only_main() {
        [ "$(tree "$quorvik" | wc -l)" -eq 1 ] && count_windows "$quorvik" '' 1
    }
    wait_for only_main || die "the browser program or a window stayed after all were closed"
    tree_rss "$quorvik" >>"$work/rss.after"
    stop_tree "$quorvik"

    # The reference's first page: one web view from its start.
    asked=$(icons_asked)
    t0=${EPOCHREALTIME/./}
    if [ "$(id -u)" -eq 0 ]; then
        QTWEBENGINE_DISABLE_SANDBOX=1 "$web_view" brisdane.example/ 2>/dev/null &
    else
        "$web_view" brisdane.example/ 2>/dev/null &
    fi
    view=$!
    pids+=("$view")
    ms_to_icon "$t0" "$asked" >>"$work/page.view"
    stop_tree "$view"
done

# Idle: the programs run side by side, untouched, from 5 s to 65 s after
# their start.
idle=()
for run in $(seq "$runs"); do
    start_window "$program"
    idle+=("$started_pid")
done
sleep 5
at5=() at35=()
for pid in "${idle[@]}"; do
    at5+=("$(tree_switches "$pid")")
done
sleep 30
for pid in "${idle[@]}"; do
    at35+=("$(tree_switches "$pid")")
done
sleep 30
: >"$work/quiet"
for i in "${!idle[@]}"; do
    echo $(($(tree_switches "${idle[$i]}") - at5[i])) >>"$work/wakeups"
    echo $((at35[i] - at5[i])) >>"$work/quiet"
    stop_tree "${idle[$i]}"
done

row() { # figure, Quorvik, reference, unit, goal
    awk -v what="$1" -v q="$2" -v r="$3" -v unit="$4" -v goal="$5" 'BEGIN {
        ratio = q / r
        printf "| %s | %.1f %s | %.1f %s | %.2fx | <= %.1fx%s |\n", what, q, unit, r, unit, ratio, goal,
            ratio <= goal ? "" : " (not met)"
    }'
}
shown_row() { # figure, Quorvik, reference, unit: not judged
    awk -v what="$1" -v q="$2" -v r="$3" -v unit="$4" 'BEGIN {
        printf "| %s | %.1f %s | %.1f %s | %.2fx | - |\n", what, q, unit, r, unit, q / r
    }'
}
mib() { awk '{ printf "%.1f\n", $1 / 1024 }'; }
bare_rss=$(median <"$work/rss.bare" | mib)
row "start: exec to Form1 mapped (reference: bare 407x26 Qt window)" \
    "$(median <"$work/start.quorvik")" "$(median <"$work/start.bare")" ms 1.2
shown_row "the same (reference: the bare window with Form1's captions and icon drawn)" \
    "$(median <"$work/start.quorvik")" "$(median <"$work/start.drawn")" ms
row "RSS of the process tree 5 s after start, no link clicked (reference: the bare window)" \
    "$(median <"$work/rss.quorvik" | mib)" "$bare_rss" MiB 1.2
shown_row "the same (reference: the drawn window)" \
    "$(median <"$work/rss.quorvik" | mib)" "$(median <"$work/rss.drawn" | mib)" MiB
row "RSS after the About window and both browser windows were opened and closed (reference: the bare window)" \
    "$(median <"$work/rss.after" | mib)" "$bare_rss" MiB 1.5
row "first browser window: link click to page loaded (reference: one QWebEngineView)" \
    "$(median <"$work/page.quorvik")" "$(median <"$work/page.view")" ms 1.3
echo "| idle wake-ups (context switches) from 5 s to 65 s after start, Timer1 ticking once at 40 s | $(median <"$work/wakeups") | - | - | Timer1's tick only |"
echo "| the same from 5 s to 35 s, between two ticks | $(median <"$work/quiet") | - | - | 0 |"
