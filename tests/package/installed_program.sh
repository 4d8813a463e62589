# Shared by the package's and the install layouts' end-to-end scripts: the
# installed program, as a user starts it on a mod folder on the X display,
# plays its own snd.dat from its data folder, finds its browser program in
# its helpers' folder (a browser window opens on a stand-in for the maker's
# site, without a message box), and writes into the mod folder, never beside
# itself. Source it after x11_program.sh; it needs $version and
# $server_program, and the sound server of scripts/with-pulse.sh.

# usage: check_installed_program ROOT PROGRAM DATA_FOLDER HELPERS_FOLDER
# ROOT holds everything installed, and must not change.
check_installed_program() {
    local root=$1 program=$2 data=$3 helpers=$4
    local data_re
    data_re=$(printf '%s' "$data" | sed 's/[][\.*^$/]/\\&/g')
    touch "$work/unpacked"
    [ "$("$program" --version 2>/dev/null)" = "Quorvik $version" ] || fail "--version does not print Quorvik $version"
    rm -rf "$work/mod" "$work/trace"
    mkdir "$work/mod"

    # Its start under strace: which sound file it opens. The program opens the
    # alert sound only when its own snd.dat is missing or does not play. One
    # trace file per thread (-ff), so that no call is split across lines.
    [ -n "${PULSE_SERVER:-}" ] || fail "needs a sound server: run it through scripts/with-pulse.sh"
    mkdir "$work/trace"
    (cd "$work" && QT_QPA_PLATFORM=xcb exec strace -ff -qq -e trace=openat -e signal=none -o "$work/trace/openat" \
        "$program" "$work/mod") >"$work/program.log" 2>&1 &
    helper_pids+=($!)
    traced_program() { program_pid=$(pgrep -P "${helper_pids[-1]}" -x quorvik); }
    wait_for traced_program || fail "the program did not start under strace"
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    sound_opened() { cat "$work"/trace/openat.* 2>/dev/null | grep -qE '/snd\.dat"|/bell\.oga"'; }
    wait_for sound_opened || fail "the program opened no sound file at start"
    kill_program
    wait "${helper_pids[-1]}" 2>/dev/null || true
    cat "$work"/trace/openat.* | grep -E '/snd\.dat"|/sounds/' > "$work/sounds" || true
    grep -qE "openat\(AT_FDCWD, \"$data_re/snd\.dat\", O_RDONLY.*\) = [0-9]+\$" "$work/sounds" \
        || fail "the program did not open $data/snd.dat: $(cat "$work/sounds")"
    ! grep -vF "\"$data/snd.dat\"" "$work/sounds" >&2 \
        || fail "the program opened other sound files than its own snd.dat (above)"
    start_site "$server_program"
    (cd "$work" && QTWEBENGINE_CHROMIUM_FLAGS=$site_flags QT_QPA_PLATFORM=xcb exec "$program" "$work/mod") \
        >"$work/program.log" 2>&1 &
    program_pid=$!
    wait_for one_window_named "$main_title" || fail "the main window did not appear"
    click "$(windows_named "$main_title")" 392 14 # "INFO"
    wait_for one_window_named "$about_title" || fail "INFO did not open the About window"
    click "$(windows_named "$about_title")" 70 144 # Label4
    browser_open() { [ "$(count_named '^ $')" -eq 1 ]; }
    wait_for browser_open || fail "Label4 did not open its browser window"
    wait_for site_served / || fail "the browser window did not fetch / from the stand-in site"
    [ "$(count_named '^Quorvik$')" -eq 0 ] || fail "a message box came with the browser window"
    browser=$(pgrep -P "$program_pid" -x quorvik-browser) || fail "no browser program runs"
    [ "$(readlink "/proc/$browser/exe")" = "$helpers/quorvik-browser" ] \
        || fail "the browser program runs from $(readlink "/proc/$browser/exe"), not $helpers"
    first_answer_into "$work/mod/weapon_good.ini" li_packaged
    kill_program
    written=$(find "$root" -name 'weapon_good.ini*')
    [ -z "$written" ] || fail "the unpacked program wrote beside itself: $written"
    changed=$(find "$root" -newer "$work/unpacked")
    [ -z "$changed" ] || fail "the unpacked program changed its own files: $changed"
}
