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
import sys
import time

# The X session and the program in it, shared with the end-to-end test, and
# the accessibility client, shared with the pins window's; imported without
# leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import LEFT_LAMP, PAUSE, Velmora, check, wait_for  # noqa: E402
from atspi_client import (TIMEOUT, Atspi, CheckedEvents, do_action, extents,  # noqa: E402
                          find_frame, read_everything, run_accessibility, states, walk)

CAPTIONS = ["Kanal1", "Kanal2", "Kanal3"]
# Each caption's bit in the byte, and its lamp's place in window pixels.
BITS = {"Kanal1": 4, "Kanal2": 2, "Kanal3": 1}
PLACES = {"Kanal1": (8, 48, 65, 89), "Kanal2": (120, 48, 65, 89), "Kanal3": (232, 48, 65, 89)}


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
    return run_accessibility("velmora-atspi-", artifacts, (lamp_checks, failing_port_checks),
                             binary, recording_dir)


if __name__ == "__main__":
    sys.exit(main())
