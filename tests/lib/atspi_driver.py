"""Drives the real program through the accessibility bus (AT-SPI), as a screen
reader would: windows and controls are found by role and name, buttons are
pressed through their actions, text is filled in through the editable-text
interface, and keys go through the X server (xdotool) to the window that has
the focus. Runs on X11 and, under scripts/with-weston.sh, on Wayland, where
the keys go to Weston's own window on the X display, which passes them on to
the Wayland window that has the focus.

Every wait polls against a deadline and, when it runs out, fails with what it
looked for and what it found instead. The accessibility bus is the one that
at-spi2-core's bus launcher starts on the session bus, which the tests make
their own with tests/lib/own_world.sh.
"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TIMEOUT_SECONDS = 60
POLL_SECONDS = 0.05


class Failure(Exception):
    """A step of the test did not happen; the message says which and why."""


def fail(message):
    raise Failure(message)


def run_test(main):
    """Runs a test's main function: a Failure ends it with status 1 and its
    message on stderr, after the cleanup of main's work_folder."""
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)


@contextlib.contextmanager
def work_folder():
    """A temporary work folder, removed afterwards with the processes that the
    test registered with the ExitStack it gets alongside. On a Failure, the
    program's output ($work/program.log) is shown first."""
    work = tempfile.mkdtemp()
    try:
        with contextlib.ExitStack() as cleanup:
            try:
                yield work, cleanup
            except Failure:
                log = os.path.join(work, "program.log")
                if os.path.exists(log) and os.path.getsize(log):
                    with open(log, errors="replace") as output:
                        sys.stderr.write("--- program output\n" + output.read())
                raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


def wait_for(what, probe, found=lambda: "", timeout=TIMEOUT_SECONDS, alive=None):
    """Polls probe() until it returns something true, and returns that.
    Fails after timeout seconds, naming what was looked for and, through
    found(), what there was instead; fails at once when alive() says that the
    program under test has ended."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except Exception as error:  # an object that went away while we looked
            result = None
            last_error = error
        else:
            last_error = None
        if result:
            return result
        if alive is not None and not alive():
            fail(f"the program ended while waiting for {what}")
        if time.monotonic() >= deadline:
            try:
                seen = found()
            except Exception as error:  # the program's objects changed under us
                seen = f"(nothing listed: {error})"
            detail = f"; found: {seen}" if seen else ""
            if last_error is not None:
                detail += f" (last error: {last_error})"
            fail(f"{what} did not come within {timeout} s{detail}")
        time.sleep(POLL_SECONDS)


def role_of(accessible):
    return accessible.get_role_name()


def name_of(accessible):
    return accessible.get_name() or ""


def states_of(accessible):
    return accessible.get_state_set()


def has_state(accessible, state):
    return states_of(accessible).contains(state)


def describe(accessible):
    return f"{role_of(accessible)} {name_of(accessible)!r}"


def children(accessible):
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield child


def descendants(accessible, depth=12):
    """Every object below accessible, nearest first."""
    level = [accessible]
    for _ in range(depth):
        level = [child for parent in level for child in children(parent)]
        if not level:
            return
        yield from level


def same(first, second):
    """The same object on the bus: the same process and path."""
    return first.get_process_id() == second.get_process_id() and first.path == second.path


def action_names(accessible):
    action = accessible.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(index) for index in range(action.get_n_actions())]


class Program:
    """A process of the program under test (or of its browser program) on the
    accessibility bus, found by its process id and its application name."""

    def __init__(self, process, app_name):
        self.process = process
        self.app_name = app_name
        Atspi.init()
        self.app = wait_for(
            f"the application {app_name!r} (process {process.pid}) on the accessibility bus",
            self._find_app, self._apps_seen, alive=self.running)
        # Each question goes to the program: a cached answer (a state, a
        # child) is only kept up to date by events that nobody here listens to.
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def running(self):
        return self.process.poll() is None

    def _apps(self):
        desktop = Atspi.get_desktop(0)
        return list(children(desktop))

    def _find_app(self):
        for app in self._apps():
            if name_of(app) == self.app_name and app.get_process_id() == self.process.pid \
                    and app.get_child_count() > 0:
                return app
        return None

    def _apps_seen(self):
        return ", ".join(f"{name_of(app)!r} (process {app.get_process_id()})"
                         for app in self._apps()) or "no application"

    def wait(self, what, probe, found=lambda: "", timeout=TIMEOUT_SECONDS):
        def fresh_probe():
            self.app.clear_cache()
            return probe()
        return wait_for(what, fresh_probe, found, timeout, alive=self.running)

    # Windows and controls by role and name.

    def windows(self, role="frame", name=None):
        return [window for window in children(self.app)
                if role_of(window) == role and (name is None or name_of(window) == name)
                and has_state(window, Atspi.StateType.SHOWING)]

    def windows_seen(self):
        return ", ".join(describe(window) for window in children(self.app)) or "no window"

    def window(self, role, name, other_than=None):
        """The one shown window of that role and name (a new one, not
        other_than, when given)."""
        what = f"the {role} {name!r} of {self.app_name}"
        if other_than is not None:
            what = "a new " + what[4:]

        def one():
            found = [window for window in self.windows(role, name)
                     if other_than is None or not same(window, other_than)]
            return found[0] if len(found) == 1 else None
        return self.wait(what, one, self.windows_seen)

    def control(self, window, role, name=None):
        """The one control in window with that role and, when given, that
        name. A control without a name, or of another role, is not it."""
        what = f"the {role}{'' if name is None else f' {name!r}'} in the {describe(window)}"

        def one():
            found = [item for item in descendants(window)
                     if role_of(item) == role and (name is None or name_of(item) == name)]
            return found[0] if len(found) == 1 else None
        return self.wait(what, one, lambda: controls_seen(window))

    def focused_control(self, window):
        """The control in window that has the focus, or the window itself."""
        for item in [window, *descendants(window)]:
            if has_state(item, Atspi.StateType.FOCUSED):
                return item
        return None


def controls_seen(window):
    return ", ".join(describe(item) for item in descendants(window)) or "no control"


def press(accessible):
    """The control's press action ("press", "click", or its first one)."""
    names = action_names(accessible)
    if not names:
        fail(f"the {describe(accessible)} has no action to press")
    lowered = [name.lower() for name in names]
    index = next((lowered.index(wanted) for wanted in ("press", "click") if wanted in lowered), 0)
    if not accessible.get_action_iface().do_action(index):
        fail(f"the {describe(accessible)} refused its action {names[index]!r}")


def fill_text(field, text):
    editable = field.get_editable_text_iface()
    if editable is None:
        fail(f"the {describe(field)} has no editable text")
    if not editable.set_text_contents(text):
        fail(f"the {describe(field)} refused the text {text!r}")


def text_of(field):
    text = field.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text is not None else None


# Keys, through the X server to the window that has the focus.

def on_wayland():
    return bool(os.environ.get("WAYLAND_DISPLAY"))


def _xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL)


def key(name):
    """Presses and releases a key (an X key name: Tab, space, Return) on the
    focused window. Under Wayland the X window that takes it is Weston's
    screen, which gets the X input focus first."""
    if on_wayland():
        weston = os.environ.get("WESTON_X11_WINDOW") or \
            fail("WESTON_X11_WINDOW does not name Weston's X window; run through scripts/with-weston.sh")
        focused = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        if focused != str(int(weston, 0)):
            _xdotool("windowfocus", "--sync", weston)
    _xdotool("key", "--clearmodifiers", name)


def start(cleanup, work, **extra_environment):
    """Starts ./quorvik in work with the accessibility bridge on, as a screen
    reader user's desktop has it, its output in work/program.log; cleanup (an
    ExitStack) ends it if it still runs."""
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **extra_environment)
    with open(os.path.join(work, "program.log"), "wb") as log:
        process = subprocess.Popen(["./quorvik"], cwd=work, env=environment, stdout=log,
                                   stderr=subprocess.STDOUT)
    cleanup.callback(stop, process)
    return process


def quit_normally(program, main_window):
    """"Quit" on the main window: the program ends, with status 0."""
    press(program.control(main_window, "push button", "Quit"))
    program.wait("the end of the program after Quit", lambda: program.process.poll() is not None)
    if program.process.returncode != 0:
        fail(f"the program ended with status {program.process.returncode} after Quit")


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def is_active(window):
    return has_state(window, Atspi.StateType.ACTIVE)


def activate(program, window, title_regex):
    """Brings the window to the front as a person does with a click or the
    window switcher, and waits until it is the active window. X11 has no
    window manager here: the window is given the X focus. Weston's desktop
    shell switches windows with Super+Tab, one window further each time."""
    if is_active(window):
        return
    if on_wayland():
        for _ in range(8):
            key("super+Tab")
            try:
                program.wait(f"a window switch towards the {describe(window)}",
                             lambda: is_active(window), timeout=2)
                return
            except Failure:
                continue
    else:
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(program.process.pid),
                                "--name", title_regex], capture_output=True, text=True).stdout.split()
        if len(found) != 1:
            fail(f"expected one X window titled {title_regex!r}, found {len(found)}")
        _xdotool("windowfocus", "--sync", found[0])
    program.wait(f"the {describe(window)} as the active window", lambda: is_active(window))


def tab_to(program, window, role, name, most_tabs=8):
    """Presses Tab until the control of that role and name in window has the
    focus (AT-SPI state FOCUSED), at most most_tabs times; each Tab must move
    the focus. Returns the control."""
    visited = []
    for _ in range(most_tabs + 1):
        focused = program.wait(f"a control with the focus in the {describe(window)}",
                               lambda: program.focused_control(window), lambda: controls_seen(window))
        visited.append(describe(focused))
        if role_of(focused) == role and name_of(focused) == name:
            return focused
        if len(visited) > most_tabs:
            break
        key("Tab")
        program.wait(f"the focus to move on from the {describe(focused)} after Tab",
                     lambda: not same(program.focused_control(window) or focused, focused))
    fail(f"Tab did not reach the {role} {name!r} in the {describe(window)}; "
         f"the focus went: {', '.join(visited)}")
