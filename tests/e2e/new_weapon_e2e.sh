#!/usr/bin/env bash
# The real program on a real X display, driven as a modder would drive it:
# started from a mod folder holding a weapon_good.ini, "New Weapon" clicked,
# every prompt answered by typing (one cancelled), then "Quit". With
# --edit-during-run, a text editor's save puts a new record at the top of the
# file while a prompt is open: the run must still fill its own record and
# leave the others alone. With --binary, the folder holds the game's binary
# form of a goods file instead: the program offers to convert it, Yes is
# chosen, and the record follows the text, the original kept beside it. With
# --two-spellings, the program is given a game folder whose DATA and Data
# each hold EQUIPMENT/weapon_good.ini: it asks which file to write, the
# second is chosen with the keyboard, and the first stays as it was.
# usage: new_weapon_e2e.sh PROGRAM FIXTURE_INI [--edit-during-run|--binary|--two-spellings]
set -euo pipefail
modes='--edit-during-run|--binary|--two-spellings'
[ $# -eq 2 ] || { [ $# -eq 3 ] && [[ "$3" =~ ^($modes)$ ]]; } \
    || { echo "usage: $0 PROGRAM FIXTURE_INI [$modes]" >&2; exit 2; }
mode=${3:-}
. "$(dirname "${BASH_SOURCE[0]}")/../lib/x11_program.sh"

cp "$1" "$work/quorvik"
target=weapon_good.ini # the file that gets the record, in $work
given=()               # the folder given on the command line
if [ "$mode" = --two-spellings ]; then
    mkdir -p "$work/game/DATA/EQUIPMENT" "$work/game/Data/EQUIPMENT"
    cp "$2" "$work/game/DATA/EQUIPMENT/weapon_good.ini"
    target=game/Data/EQUIPMENT/weapon_good.ini
    cp "$2" "$work/$target"
    cp "$2" "$work/original.ini"
    given=("$work/game")
elif [ "$mode" = --binary ]; then
    # [Good] nickname = li_gun01_mark01, price = 600: header, one section of
    # two entries (a string, an integer), then the string table at offset 32.
    printf 'BINI\x01\0\0\0\x20\0\0\0''\0\0\x02\0''\x05\0\x01\x03\x0e\0\0\0''\x1e\0\x01\x01\x58\x02\0\0''Good\0nickname\0li_gun01_mark01\0price\0' \
        > "$work/weapon_good.ini"
    cp "$work/weapon_good.ini" "$work/binary.ini"
    printf '[Good]\r\nnickname = li_gun01_mark01\r\nprice = 600\r\n\r\n' > "$work/original.ini"
else
    cp "$2" "$work/weapon_good.ini"
    cp "$2" "$work/original.ini"
fi
cd "$work"
QT_QPA_PLATFORM=xcb ./quorvik "${given[@]}" >program.log 2>&1 &
program_pid=$!

wait_for one_window_named "$main_title" || fail "the main window did not appear"
main=$(windows_named "$main_title")
xwininfo -id "$main" | grep -q 'Width: 407' || fail "main window is not 407 pixels wide"
xwininfo -id "$main" | grep -q 'Height: 26' || fail "main window is not 26 pixels high"

# "New Weapon" spans x 152..240, y 0..24.
xdotool mousemove --window "$main" 196 12 click 1

answers=("li_gun_e2e" "li_gun_e2e" "2500" "CANCEL" "True" "li_gun_e2e_ammo, 5" "251689" "251690"
         'equipment\models\weapons\li_gun.cmp' 'equipment\models\weapons\li_gun.mat')
titles=("Form1" "" "" "Weapon Icon" "Combinable" "free_ammo" "" "" ".cmp file" "Material Library")

keys=(nickname equipment price item_icon combinable free_ammo ids_name ids_info shop_archetype material_library)

# A new prompt has the focus, is on screen, and carries the expected title (an
# empty title may show as blank or as the program's name).
previous=$main
prompt_ready() {
    focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ "$focused" != "$previous" ] && [ "$focused" != "$main" ] && [ "$focused" -gt 1 ] || return 1
    xwininfo -id "$focused" 2>/dev/null | grep -q 'Map State: IsViewable' || return 1
    title=$(xdotool getwindowname "$focused" 2>/dev/null) || return 1
    case "$title" in
        "$expected") ;;
        Quorvik) [ -z "$expected" ] ;;
        *) [ -z "$expected" ] && [ -z "$title" ] ;;
    esac
}
for i in "${!answers[@]}"; do
    expected=${titles[$i]}
    title=
    wait_for prompt_ready || fail "prompt $((i + 1)) titled '$expected' did not appear (last title seen: '$title')"
    if [ "${answers[$i]}" = CANCEL ]; then
        xdotool key Escape
    else
        # Typed twice over a select-all: keys that reach a slow program before
        # its field has the focus are not lost for the answer.
        xdotool type --delay 5 -- "${answers[$i]}"
        xdotool key ctrl+a
        xdotool type --delay 5 -- "${answers[$i]}"
        xdotool key Return
        if [ "$mode" = --binary ] && [ "$i" -eq 0 ]; then
            previous=$focused
            expected=Quorvik
            wait_for prompt_ready || fail "the question to convert the binary file did not appear"
            xdotool key alt+y
            focused=$previous
        fi
        if [ "$mode" = --two-spellings ] && [ "$i" -eq 0 ]; then
            # The list of files opens on the first, DATA's: one down is Data's.
            previous=$focused
            expected=Quorvik
            wait_for prompt_ready || fail "the choice between the two weapon_good.ini did not appear"
            xdotool key Down Return
            focused=$previous
        fi
        # Each answer is on disk before the next prompt appears.
        wait_for grep -qF -- "${keys[$i]}=${answers[$i]}"$'\r' "$target" \
            || fail "'${keys[$i]}=${answers[$i]}' was not written to $target after prompt $((i + 1))"
    fi
    if [ "$mode" = --edit-during-run ] && [ "$i" -eq 2 ]; then
        printf '[Good]\r\nnickname = li_editor\r\nprice = 1\r\n\r\n' > inserted.ini
        cat inserted.ini weapon_good.ini > saved.ini
        mv saved.ini weapon_good.ini
    fi
    previous=$focused
done

record=$'\r\n[Good]\r\nnickname=li_gun_e2e\r\nequipment=li_gun_e2e\r\ncategory=equipment\r\nprice=2500\r\ncombinable=True\r\nfree_ammo=li_gun_e2e_ammo, 5\r\nids_name=251689\r\nids_info=251690\r\nshop_archetype=equipment\\models\\weapons\\li_gun.cmp\r\nmaterial_library=equipment\\models\\weapons\\li_gun.mat\r\n'
# After a blank line the new record needs none before it.
[ "$mode" = --binary ] && record=${record#$'\r\n'}
printf '%s' "$record" > expected_record
if [ "$mode" = --edit-during-run ]; then
    cat inserted.ini original.ini expected_record > expected.ini
else
    cat original.ini expected_record > expected.ini
fi
wait_for cmp -s expected.ini "$target" || {
    diff <(od -c expected.ini) <(od -c "$target") >&2 || true
    fail "$target is not the original plus one new record${mode:+ ($mode)}"
}
if [ "$mode" = --two-spellings ]; then
    cmp -s original.ini game/DATA/EQUIPMENT/weapon_good.ini \
        || fail "game/DATA/EQUIPMENT/weapon_good.ini, not chosen, was changed"
    [ "$(find game | LC_ALL=C sort)" = "$(printf '%s\n' game game/DATA game/DATA/EQUIPMENT \
        game/DATA/EQUIPMENT/weapon_good.ini game/Data game/Data/EQUIPMENT game/Data/EQUIPMENT/weapon_good.ini)" ] \
        || fail "the game folder holds other files than the two weapon_good.ini: $(find game)"
fi
if [ "$mode" = --binary ]; then
    cmp -s binary.ini weapon_good.ini.bini || fail "the binary original was not kept as weapon_good.ini.bini"
fi

quit_normally "$main"
echo "PASS: one new record written through the real dialogs${mode:+ ($mode)}, then Quit"
