#!/usr/bin/python3
"""The built program as a screen reader meets it: a real X server (Xvfb), a
D-Bus session bus of its own, the desktop's accessibility bus started by
at-spi-bus-launcher with accessibility on, and a client reading the window
over AT-SPI with Debian's GObject bindings. The recording port library
stands first on the loader path. Checks that the lamps are found by name
and role where they are drawn, that their actions and Tab + Space each write
exactly one byte with the right bits, that a lamp's change is announced,
that reading the whole tree writes nothing, and that a failing port's
message is the failure line's description, reached by Tab. Saves
screenshots of the window before Tab and of a lamp's focus mark.

Run it with Debian's /usr/bin/python3, which has the gi module.

usage: velmora_atspi.py VELMORA RECORDING_LIBRARY_DIR ARTIFACT_DIR
"""

import os
import select
import subprocess
import sys
import time
import warnings

# The X session and the program in it, shared with the end-to-end test;
# imported without leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import (LEFT_LAMP, PAUSE, TITLE, Velmora, check,  # noqa: E402
                             run_sessions, wait_for)

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Debian 12's bindings mark the action's names deprecated, with nothing in
# their place yet.
warnings.filterwarnings("ignore", r"Atspi\.Action\.get_action_", DeprecationWarning)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CAPTIONS = ["Kanal1", "Kanal2", "Kanal3"]
# Each caption's bit in the byte, and its lamp's place in window pixels.
BITS = {"Kanal1": 4, "Kanal2": 2, "Kanal3": 1}
PLACES = {"Kanal1": (8, 48, 65, 89), "Kanal2": (120, 48, 65, 89), "Kanal3": (232, 48, 65, 89)}
# Long enough on a loaded machine; nothing fails for being slow within it.
TIMEOUT = 30.0


def start_session_bus(session):
    """A session bus of the test's own; returns its address."""
    with open(os.path.join(session.scratch, "dbus.log"), "a") as log:
        bus = session.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=log)
    ready, _, _ = select.select([bus.stdout], [], [], TIMEOUT)
    check(ready, "dbus-daemon did not report its address")
    address = bus.stdout.readline().decode().strip()
    check(address.startswith("unix:"), f"dbus-daemon reported {address!r}")
    return address


def a11y_enabled(address):
    """Whether the session bus's accessibility bus says it is on, asked
    without starting a launcher of the bus's own through activation."""
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    try:
        reply = connection.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.a11y.Status", "IsEnabled")), None,
            Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
        return reply.unpack()[0]
    except GLib.Error:
        return False
    finally:
        connection.close_sync(None)


def start_accessibility(session):
    """The session bus and the accessibility bus, on before the program
    starts: Qt turns its bridge on only if it finds it on at start."""
    address = start_session_bus(session)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ["DISPLAY"] = session.display
    with open(os.path.join(session.scratch, "at-spi.log"), "a") as log:
        session.spawn([LAUNCHER, "--launch-immediately", "--a11y=1"], env=session.env(),
                      stdout=log, stderr=log)
    wait_for("the accessibility bus to be on", lambda: a11y_enabled(address), timeout=TIMEOUT)


def fresh(accessible):
    """The object as it is now, not as the client last cached it."""
    accessible.clear_cache()
    return accessible


def states(accessible):
    return {s.value_nick for s in fresh(accessible).get_state_set().get_states()}


def extents(obj):
    e = Atspi.Component.get_extents(obj, Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def walk(accessible):
    yield accessible
    for k in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(k)
        if child is not None:
            yield from walk(child)


def application_of(process):
    """The program's application on the accessibility bus, by process id."""
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        try:
            if app is not None and app.get_process_id() == process.pid:
                return app
        except GLib.Error:
            continue  # an application that went away meanwhile
    return None


def read_everything(app):
    """All a screen reader may ask of every object; returns how many."""
    count = 0
    for obj in walk(app):
        count += 1
        obj.get_name(), obj.get_description(), obj.get_role(), obj.get_role_name()
        obj.get_state_set().get_states(), obj.get_attributes()
        for relation in obj.get_relation_set():
            [relation.get_target(k).get_name() for k in range(relation.get_n_targets())]
        interfaces = obj.get_interfaces()
        if "Component" in interfaces:
            Atspi.Component.get_extents(obj, Atspi.CoordType.SCREEN)
        if "Action" in interfaces:
            for k in range(Atspi.Action.get_n_actions(obj)):
                Atspi.Action.get_action_name(obj, k)
                Atspi.Action.get_action_description(obj, k)
                Atspi.Action.get_key_binding(obj, k)
        if "Text" in interfaces:
            Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))
    return count


def do_action(obj, name):
    """Does the action of that name, as a screen reader's command would."""
    check("Action" in obj.get_interfaces(), f"{obj.get_name()} has no actions")
    names = [Atspi.Action.get_action_name(obj, k) for k in range(Atspi.Action.get_n_actions(obj))]
    check(name in names, f"{obj.get_name()} offers {names}, not {name}")
    check(Atspi.Action.do_action(obj, names.index(name)), f"{obj.get_name()}'s {name} refused")


class CheckedEvents:
    """The "checked" changes the program announces, as a screen reader hears."""

    def __init__(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:state-changed:checked")

    def on_event(self, event):
        self.heard.append((event.source.get_name(), event.detail1))

    def forget(self):
        """Takes in what has come so far, and forgets it."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        self.heard.clear()

    def wait_for(self, what):
        def heard():
            GLib.MainContext.default().iteration(False)
            return what in self.heard
        wait_for(f"the announcement {what}", heard, timeout=TIMEOUT, interval=0.02)

    def close(self):
        self.listener.deregister("object:state-changed:checked")


def find_frame(app):
    """The program's application and its window on the accessibility bus."""
    accessible = wait_for("the program on the accessibility bus",
                          lambda: application_of(app.process), timeout=TIMEOUT)
    frame = wait_for(f"the frame {TITLE!r}", lambda: next(
        (o for o in walk(accessible) if o.get_role() == Atspi.Role.FRAME
         and o.get_name() == TITLE), None), timeout=TIMEOUT)
    return accessible, frame


def lamp_checks(session, binary, recording_dir):
    app = Velmora(session, binary, recording_dir, "atspi")
    wait_for("the start-up write", lambda: app.writes(), timeout=TIMEOUT)
    accessible, frame = find_frame(app)

    # Reading every object, twice over, writes nothing.
    count = read_everything(accessible) + read_everything(accessible)
    time.sleep(PAUSE)
    check(app.writes() == [(888, 0)], f"reading {count} objects wrote {app.writes()[1:]}")

    # The lamps: check boxes named by their captions, left to right, where
    # the lamps are drawn, none checked yet.
    boxes = [o for o in walk(frame) if o.get_role() == Atspi.Role.CHECK_BOX]
    names = [b.get_name() for b in boxes]
    check(sorted(names) == CAPTIONS, f"check boxes {names}")
    lamps = {b.get_name(): b for b in boxes}
    x, y, _, _ = extents(frame)
    for name, box in lamps.items():
        left, top, width, height = extents(box)
        place = (left - x, top - y, width, height)
        check(place == PLACES[name], f"{name} is at {place}, drawn at {PLACES[name]}")
        check("checked" not in states(box), f"{name} starts checked")
        labels = [r for r in box.get_relation_set()
                  if r.get_relation_type() == Atspi.RelationType.LABELLED_BY]
        check([r.get_target(0).get_name() for r in labels] == [name],
              f"{name} is labelled by {[r.get_target(0).get_name() for r in labels]}")
    lefts = [extents(lamps[n])[0] for n in CAPTIONS]
    check(lefts == sorted(lefts), f"the lamps stand at {lefts}")

    # Their actions: each is one press on the lamp, one byte with its bit.
    events = CheckedEvents()
    byte = 0
    for name, action in (("Kanal1", "Toggle"), ("Kanal2", "Toggle"), ("Kanal3", "Press"),
                         ("Kanal1", "Press")):
        before = len(app.writes())
        events.forget()
        do_action(lamps[name], action)
        byte ^= BITS[name]
        wait_for(f"the write of {name}'s {action}", lambda: len(app.writes()) > before,
                 timeout=TIMEOUT)
        time.sleep(PAUSE)  # for any further write
        got = app.writes()[before:]
        check(got == [(888, byte)], f"{name}'s {action}: expected {[(888, byte)]}, got {got}")
        lit = bool(byte & BITS[name])
        check(("checked" in states(lamps[name])) == lit, f"{name} checked is not {lit}")
        events.wait_for((name, int(lit)))

    # A mouse press is announced too.
    events.forget()
    app.expect_write(LEFT_LAMP, (888, byte ^ 4))
    byte ^= 4
    events.wait_for(("Kanal1", 1))
    events.close()

    # The keyboard: the focus starts in the port choice; Tab goes to Kanal1,
    # Space presses it.
    session.x("xdotool", "windowfocus", "--sync", app.window)
    radio = next(o for o in walk(frame) if o.get_role() == Atspi.Role.RADIO_BUTTON
                 and o.get_name() == "LPT1: 378")
    wait_for("the focus in the port choice", lambda: "focused" in states(radio),
             timeout=TIMEOUT)
    app.screenshot("velmora-atspi-start.png")
    for name in CAPTIONS:
        session.x("xdotool", "key", "Tab")
        wait_for(f"the focus on {name}", lambda: "focused" in states(lamps[name]),
                 timeout=TIMEOUT)
        before = len(app.writes())
        session.x("xdotool", "key", "space")
        byte ^= BITS[name]
        wait_for(f"the write of Space on {name}", lambda: len(app.writes()) > before,
                 timeout=TIMEOUT)
        time.sleep(PAUSE)
        got = app.writes()[before:]
        check(got == [(888, byte)], f"Space on {name}: expected {[(888, byte)]}, got {got}")
    app.screenshot("velmora-atspi-focus.png")
    session.x("xdotool", "key", "Tab")
    wait_for("the focus back in the port choice", lambda: "focused" in states(radio),
             timeout=TIMEOUT)

    check(len(app.writes()) == 9, f"session wrote {app.writes()}")
    app.close()


def failing_port_checks(session, binary, recording_dir):
    """The failure line carries the whole message as its description, and
    Tab reaches it after the lamps."""
    message = "No parallel port at 0x378: the drivers are not loaded."
    app = Velmora(session, binary, recording_dir, "atspi-failing", PORTIO_FAIL=message)
    _, frame = find_frame(app)
    line = wait_for("the failure line", lambda: next(
        (o for o in walk(frame) if o.get_name() == "Upis na port nije uspeo"
         and "showing" in states(o)), None), timeout=TIMEOUT)
    description = line.get_description()
    check(description.split("\n")[0] == message and "--lpt1 0xDC00" in description
          and "\u2060" not in description, f"its description is {description!r}")
    session.x("xdotool", "windowfocus", "--sync", app.window)
    for _ in range(4):
        session.x("xdotool", "key", "Tab")
    wait_for("the focus on the failure line", lambda: "focused" in states(line),
             timeout=TIMEOUT)
    check(app.writes() == [], f"a failing port recorded {app.writes()}")
    app.close()


def main():
    binary, recording_dir, artifacts = sys.argv[1:4]

    def accessibility(session):
        start_accessibility(session)
        lamp_checks(session, binary, recording_dir)
        failing_port_checks(session, binary, recording_dir)

    return run_sessions("velmora-atspi-", artifacts,
                        ("xwininfo", "xwd", "convert", "dbus-daemon", LAUNCHER),
                        [("accessibility", accessibility)], errors=(GLib.Error,))


if __name__ == "__main__":
    sys.exit(main())
