#!/usr/bin/python3
"""The About window and its two links by keyboard, checked through the
accessibility bus: Tab until the push button "INFO" has the focus, Space, and
the frame "..::About::.. (Brisdane)" appears; Tab reaches each link (role
link, named by its text, with a press action); Enter on the first and Space
on the second open their browser windows, which fetch their pages from a
stand-in for the maker's site. Each link is used again through its press
action, and each browser window stays single. Then "Quit" ends the program with status 0.

Under Wayland (scripts/with-weston.sh) the same is asserted: the windows
appear, each browser window stays single. The compositor, not the program,
places and raises windows there, so nothing here checks geometry or stacking.

usage: about_keyboard_atspi.py PROGRAM TEST_HTTP_SERVER
Run it through tests/lib/own_world.sh and scripts/with-xvfb.sh (and
scripts/with-weston.sh for Wayland).
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import atspi_driver as driver  # noqa: E402
from atspi_driver import fail  # noqa: E402

MAIN_TITLE = ".::Quorvik::. Written by Tavlen (Brisdane)"
ABOUT_TITLE = "..::About::.. (Brisdane)"
# The browser windows' title bar is empty: a single blank.
BROWSER_TITLE = " "
# Each link: its text, the key that uses it, the page it fetches.
LINKS = [
    ("brisdane.example", "Return", "/"),
    ("brisdane.example\\brisdane.htm", "space", "/brisdane.htm"),
]


class Site:
    """The stand-in for the maker's site on 127.0.0.1; it logs each request."""

    def __init__(self, server, work, cleanup):
        self.log_path = os.path.join(work, "server.log")
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen([server], stdout=log)
        cleanup.callback(driver.stop, self.process)
        port = driver.wait_for("the stand-in site's port", self._port)
        # The web engine sends the site's host name to it.
        self.flags = f'--disable-gpu --host-resolver-rules="MAP brisdane.example 127.0.0.1:{port}"'

    def _port(self):
        match = re.search(r"^port (\d+)$", open(self.log_path).read(), re.MULTILINE)
        return match and match.group(1)

    def served(self, path):
        return f"GET {path} brisdane.example" in open(self.log_path).read().splitlines()


def browser_program(program):
    """The browser program that the program started, on the bus."""
    def child():
        found = subprocess.run(["pgrep", "-P", str(program.process.pid), "-x", "quorvik-browser"],
                               capture_output=True, text=True).stdout.split()
        return found[0] if len(found) == 1 else None
    pid = int(program.wait("the browser program's process", child))

    class Process:  # what driver.Program needs of a process it did not start
        def __init__(self):
            self.pid = pid

        def poll(self):
            return None if os.path.exists(f"/proc/{pid}") else 0
    return driver.Program(Process(), "Quorvik")


def use_link(program, about, text, key):
    """Brings the About window forward, Tabs to the link and uses it by key.
    The window the link opens is what shows that the key was taken: no other
    key may follow before it, as the new window takes the focus."""
    driver.activate(program, about, "^" + re.escape(ABOUT_TITLE) + "$")
    link = driver.tab_to(program, about, "link", text)
    if not {"press", "click"} & {name.lower() for name in driver.action_names(link)}:
        fail(f"the {driver.describe(link)} has no press action, only {driver.action_names(link)}")
    driver.key(key)


def check_links(program, about, site):
    """Each link opens its window by key; used again, through its press
    action, it opens no other. The browser program handles the commands in
    turn, and each count of windows is a question it answers in turn too.
    A link used again brings its window forward, which the X server grants or
    refuses by the time of the request, so no key follows that."""
    browser = None
    windows = []
    for (text, key, page) in LINKS:
        use_link(program, about, text, key)
        if browser is None:
            browser = browser_program(program)
        new_window = browser.window("frame", BROWSER_TITLE, other_than=windows[-1] if windows else None)
        windows.append(new_window)
        # A new window takes the focus once it is mapped, perhaps after it is
        # shown: only then can the About window take it back for good.
        browser.wait(f"the new {driver.describe(new_window)} for {text} as the active window",
                     lambda: driver.is_active(new_window))
        browser.wait(f"the stand-in site to serve {page}", lambda: site.served(page))
        expect_windows(browser, len(windows), f"after {text}")
    for (text, key, page) in LINKS:
        driver.press(program.control(about, "link", text))
        expect_windows(browser, len(windows), f"after {text} used twice")
    return browser


def expect_windows(browser, count, when):
    shown = browser.windows("frame", BROWSER_TITLE)
    if len(shown) != count:
        fail(f"{when}: expected {count} browser windows, found {browser.windows_seen()}")


def main():
    program_path, server = sys.argv[1:3] if len(sys.argv) == 3 else \
        fail("usage: about_keyboard_atspi.py PROGRAM TEST_HTTP_SERVER")
    with driver.work_folder() as (work, cleanup):
        site = Site(server, work, cleanup)
        # The program as a modder has it, its browser program beside it.
        for name in ("quorvik", "quorvik-browser"):
            shutil.copy(os.path.join(os.path.dirname(program_path), name), os.path.join(work, name))

        program = driver.Program(driver.start(cleanup, work, QTWEBENGINE_CHROMIUM_FLAGS=site.flags),
                                 "Quorvik")
        main_window = program.window("frame", MAIN_TITLE)
        driver.activate(program, main_window, "^" + re.escape(MAIN_TITLE) + "$")
        driver.tab_to(program, main_window, "push button", "INFO")
        driver.key("space")
        about = program.window("frame", ABOUT_TITLE)
        check_links(program, about, site)
        driver.quit_normally(program, main_window)
    print("PASS: INFO and both links by keyboard, each browser window single, then Quit")


if __name__ == "__main__":
    driver.run_test(main)
