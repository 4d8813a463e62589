#!/usr/bin/env bash
# `quorvik --choose-folder` on a real X display, through the real folder
# chooser, as the menu entry starts it:
#   1. Cancel: the program ends with status 0, no main window, nothing written
#      (neither a weapon_good.ini nor the program's settings).
#   2. A mod folder typed into the chooser: the main window comes up and the
#      first answer of "New Weapon" lands in that folder's weapon_good.ini.
#   3. Started again, the chooser opens at that folder: accepting it as it
#      stands writes there again, not into the home folder.
#   4. The top folder of a game typed into the chooser: the answer lands in
#      its DATA/EQUIPMENT/weapon_good.ini.
#   5. Installed (PREFIX/bin/quorvik beside PREFIX/share/quorvik) and started
#      without a folder: the chooser comes first, as with --choose-folder, and
#      nothing is written beside the program.
#   6. In a bin folder that is no installation (no share/quorvik beside it),
#      without a folder: no chooser, the program works beside itself.
# The user's home and settings are a fresh pair of folders in the work folder.
# usage: choose_folder_e2e.sh PROGRAM
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"

mkdir "$work/program" "$work/mod" "$work/home" "$work/config"
install -m 0755 "$1" "$work/program/quorvik"
# Copies, not links: the program finds its folder through its executable's
# real path.
mkdir -p "$work/prefix/bin" "$work/prefix/share/quorvik" "$work/other/bin" "$work/game/DATA/EQUIPMENT"
install -m 0755 "$1" "$work/prefix/bin/quorvik"
install -m 0755 "$1" "$work/other/bin/quorvik"
printf '[Good]\r\nnickname=li_game\r\n' > "$work/game.ini"
cp "$work/game.ini" "$work/game/DATA/EQUIPMENT/weapon_good.ini"
export HOME=$work/home XDG_CONFIG_HOME=$work/config
settings=$XDG_CONFIG_HOME/quorvik/quorvik.conf
chooser_title='^Choose the mod folder that holds weapon_good.ini$'

# usage: start_chooser [PROGRAM [ARGUMENT]...]; by default ./program/quorvik --choose-folder
start_chooser() {
    [ $# -gt 0 ] || set -- ./program/quorvik --choose-folder
    (cd "$work" && QT_QPA_PLATFORM=xcb exec "$@") >"$work/program.log" 2>&1 &
    program_pid=$!
    wait_for one_window_named "$chooser_title" || fail "the folder chooser did not appear"
    chooser=$(windows_named "$chooser_title")
    [ "$(count_named "$main_title")" -eq 0 ] || fail "the main window came before the folder chooser"
    xdotool windowfocus "$chooser" 2>/dev/null || true
    wait_for focused_is "$chooser" || fail "the folder chooser did not take the focus"
}

nothing_beside_the_program() {
    [ ! -e "$work/program/weapon_good.ini" ] || fail "the program wrote weapon_good.ini beside itself"
    [ ! -e "$HOME/weapon_good.ini" ] || fail "the program wrote weapon_good.ini into the home folder"
}

fail_context="Cancel"
start_chooser
xdotool key Escape
cancelled=$program_pid
program_pid=
ended() { ! kill -0 "$cancelled" 2>/dev/null; }
wait_for ended || { program_pid=$cancelled; fail "Cancel did not end the program"; }
status=0
wait "$cancelled" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after Cancel"
# (Qt's own file dialog keeps its view settings in QtProject.conf.)
written=$(find "$work/program" "$work/mod" "$work/home" "$work/config" -type f ! -name quorvik ! -name QtProject.conf)
[ -z "$written" ] || fail "Cancel left files behind: $written"

fail_context="a folder typed into the chooser"
start_chooser
xdotool type --delay 5 -- "$work/mod"
xdotool key Return
first_answer_into "$work/mod/weapon_good.ini" li_chosen
grep -qxF "lastModFolder=$work/mod" "$settings" || fail "the chosen folder is not kept in $settings"
kill_program
nothing_beside_the_program

fail_context="the chooser opens at the folder chosen last time"
start_chooser
xdotool key Return
first_answer_into "$work/mod/weapon_good.ini" li_chosen_again
kill_program
nothing_beside_the_program

fail_context="the top folder of a game typed into the chooser"
start_chooser
xdotool key ctrl+a
xdotool type --delay 5 -- "$work/game"
xdotool key Return
first_answer_into "$work/game/DATA/EQUIPMENT/weapon_good.ini" li_top_folder
kill_program
head -c "$(stat -c %s "$work/game.ini")" "$work/game/DATA/EQUIPMENT/weapon_good.ini" | cmp -s - "$work/game.ini" \
    || fail "the game's own record is no longer at the start of its weapon_good.ini"
[ ! -e "$work/game/weapon_good.ini" ] || fail "the program wrote weapon_good.ini into the game's top folder"
nothing_beside_the_program

fail_context="installed, started without a folder"
start_chooser ./prefix/bin/quorvik
xdotool key ctrl+a
xdotool type --delay 5 -- "$work/mod"
xdotool key Return
first_answer_into "$work/mod/weapon_good.ini" li_installed
kill_program
[ -z "$(ls -A "$work/prefix/bin" | grep -vx quorvik)" ] || fail "the installed program wrote beside itself"

fail_context="a bin folder that is no installation, without a folder"
(cd "$work" && QT_QPA_PLATFORM=xcb exec ./other/bin/quorvik) >"$work/program.log" 2>&1 &
program_pid=$!
first_answer_into "$work/other/bin/weapon_good.ini" li_beside
[ "$(count_named "$chooser_title")" -eq 0 ] || fail "the folder chooser appeared"
kill_program

echo "PASS: the folder chooser, cancelled, answered, opened again at the last folder, on a game's top folder, and first for the installed program"
