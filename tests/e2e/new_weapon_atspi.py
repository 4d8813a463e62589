#!/usr/bin/python3
"""The real program driven through the accessibility bus, as a screen reader
user drives it: started from a mod folder holding a weapon_good.ini, the push
button "New Weapon" pressed, the text field of each prompt filled and its "OK"
pressed (one prompt ends with "Cancel"), then "Quit". The file must be the
original plus exactly the expected record, and the program must end with
status 0. Every control is found by its role and name: one without a name, or
with another role, fails the test.

Under Wayland (scripts/with-weston.sh) the same is asserted: the windows
appear, the record is exact and Quit ends the program. The compositor, not the
program, places and raises windows there, so nothing here checks geometry or
stacking.

usage: new_weapon_atspi.py PROGRAM FIXTURE_INI
Run it through tests/lib/own_world.sh and scripts/with-xvfb.sh (and
scripts/with-weston.sh for Wayland).
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import atspi_driver as driver  # noqa: E402
from atspi_driver import fail  # noqa: E402

MAIN_TITLE = ".::Quorvik::. Written by Tavlen (Brisdane)"
CANCEL = None

# Each prompt: its dialog's title, the answer (CANCEL: the Cancel button), and
# the key the answer is written under.
PROMPTS = [
    ("Form1", "li_gun_e2e", "nickname"),
    ("", "li_gun_e2e", "equipment"),
    ("", "2500", "price"),
    ("Weapon Icon", CANCEL, "item_icon"),
    ("Combinable", "True", "combinable"),
    ("free_ammo", "li_gun_e2e_ammo, 5", "free_ammo"),
    ("", "251689", "ids_name"),
    ("", "251690", "ids_info"),
    (".cmp file", "equipment\\models\\weapons\\li_gun.cmp", "shop_archetype"),
    ("Material Library", "equipment\\models\\weapons\\li_gun.mat", "material_library"),
]

RECORD = (b"\r\n[Good]\r\nnickname=li_gun_e2e\r\nequipment=li_gun_e2e\r\ncategory=equipment\r\n"
          b"price=2500\r\ncombinable=True\r\nfree_ammo=li_gun_e2e_ammo, 5\r\nids_name=251689\r\n"
          b"ids_info=251690\r\nshop_archetype=equipment\\models\\weapons\\li_gun.cmp\r\n"
          b"material_library=equipment\\models\\weapons\\li_gun.mat\r\n")


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def answer_prompts(program, target):
    previous = None
    for number, (title, answer, key) in enumerate(PROMPTS, start=1):
        dialog = program.window("dialog", title, other_than=previous)
        field = program.control(dialog, "text")
        if answer is CANCEL:
            driver.press(program.control(dialog, "push button", "Cancel"))
        else:
            driver.fill_text(field, answer)
            program.wait(f"the answer {answer!r} in the text field of prompt {number}",
                         lambda: driver.text_of(field) == answer,
                         lambda: repr(driver.text_of(field)))
            driver.press(program.control(dialog, "push button", "OK"))
            # Each answer is on disk before the next prompt appears.
            line = f"{key}={answer}\r\n".encode("cp1252")
            program.wait(f"{line!r} in {target} after prompt {number}",
                         lambda: line in file_bytes(target))
        previous = dialog


def main():
    program_path, fixture = sys.argv[1:3] if len(sys.argv) == 3 else \
        fail("usage: new_weapon_atspi.py PROGRAM FIXTURE_INI")
    with driver.work_folder() as (work, cleanup):
        shutil.copy(program_path, os.path.join(work, "quorvik"))
        target = os.path.join(work, "weapon_good.ini")
        shutil.copy(fixture, target)
        original = file_bytes(fixture)

        program = driver.Program(driver.start(cleanup, work), "Quorvik")
        main_window = program.window("frame", MAIN_TITLE)
        driver.press(program.control(main_window, "push button", "New Weapon"))
        answer_prompts(program, target)

        written = file_bytes(target)
        if written != original + RECORD:
            fail(f"weapon_good.ini is not the original plus one new record; after the original "
                 f"it has {written[len(original):]!r}, not {RECORD!r}")
        driver.quit_normally(program, main_window)
    print("PASS: one new record written through the prompts found by role and name, then Quit")


if __name__ == "__main__":
    driver.run_test(main)
