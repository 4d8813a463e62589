# The program's windows on the X display in $DISPLAY, as the end-to-end tests
# (through x11_program.sh) and bench/program_bench.sh find and click them.
# Source it; it only defines functions and names. When $program_pid names the
# program under test, wait_for gives up as soon as that program ends, through
# the sourcing script's fail.

main_title='^\.::Quorvik::\. Written by Tavlen \(Brisdane\)$'
about_title='^\.\.::About::\.\. \(Brisdane\)$'

# Polls a command until it succeeds, for at most a minute.
wait_for() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        if [ -n "${program_pid:-}" ] && ! kill -0 "$program_pid" 2>/dev/null; then
            fail "the program ended while waiting for: $*"
        fi
        sleep 0.02
    done
}

# The process has ended: it is gone, or a zombie nobody has waited for yet.
process_gone() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# The shown windows of the given processes whose title matches a regular
# expression.
# usage: windows_of_processes TITLE_REGEX PID...
windows_of_processes() {
    local title=$1 pid
    shift
    for pid in "$@"; do
        xdotool search --all --onlyvisible --pid "$pid" --name "$title" 2>/dev/null || true
    done
}

# Without a window manager every window opens at the top-left corner, over
# the others: bring the window to the top before clicking into it.
# usage: click WINDOW X Y
click() {
    xdotool windowraise "$1"
    xdotool mousemove --window "$1" "$2" "$3" click 1
}
