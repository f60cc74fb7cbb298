#!/usr/bin/python3
"""The built velmora-pins as a screen reader meets it: a real X server
(Xvfb), a D-Bus session bus and the accessibility bus of the test's own, and
a client reading the window over AT-SPI. The recording port library stands
first on the loader path; its record is the port.

Checks that the window is a frame named by its title; that the thirteen
lines are check boxes "Pin N LINE" where their pins are drawn, checked as
the port's levels are; that each data line's toggle writes exactly its one
flip and its state and announcement follow; that the status lines are
read-only with no action, and a status change is announced; that the log is
a list of its rows' texts; that the keyboard's focus is the focused pin's;
that reading the whole tree writes nothing; and, on a failing port, that no
line is checked or offers a toggle and each says its level is unknown.

Run it with Debian's /usr/bin/python3, which has the gi module.

usage: velmora_pins_atspi.py VELMORA_PINS RECORDING_LIBRARY_DIR ARTIFACT_DIR
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import PAUSE, Velmora, check, pixel, wait_for  # noqa: E402
from atspi_client import (TIMEOUT, Atspi, CheckedEvents, do_action, extents,  # noqa: E402
                          find_frame, read_everything, run_accessibility, states, walk)

TITLE = "Velmora pins - 0x378"
DATA, STATUS = 888, 889
# velmoractl's names of the lines, on their pins.
LINES = [(2, "d0"), (3, "d1"), (4, "d2"), (5, "d3"), (6, "d4"), (7, "d5"), (8, "d6"),
         (9, "d7"), (10, "ack"), (11, "busy"), (12, "paperout"), (13, "select"), (15, "error")]
NAMES = [f"Pin {pin} {line}" for pin, line in LINES]
# The status lines' bits in their register; BUSY's is turned round.
STATUS_BITS = {"ack": 0x40, "busy": 0x80, "paperout": 0x20, "select": 0x10, "error": 0x08}
HIGH = (200, 40, 30)  # a high line's fill
ROW = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  pin (\d+)  (\w+)  (high|low)$")


def levels(data, status):
    """Each line's name to whether the port's bytes have it high."""
    high = {f"d{bit}": bool(data & (1 << bit)) for bit in range(8)}
    for name, bit in STATUS_BITS.items():
        high[name] = bool(status & bit) != (name == "busy")
    return {f"Pin {pin} {line}": high[line] for pin, line in LINES}


def check_boxes(frame):
    boxes = [o for o in walk(frame) if o.get_role() == Atspi.Role.CHECK_BOX]
    names = [b.get_name() for b in boxes]
    check(names == NAMES, f"the check boxes are {names}, not {NAMES}")
    return dict(zip(names, boxes))


def expect_levels(boxes, data, status):
    for name, high in levels(data, status).items():
        check(("checked" in states(boxes[name])) == high, f"{name}: checked is not {high}")


def pins_checks(session, binary, recording_dir):
    data, status = 0x05, 0x10  # d0, d2 high; busy and select high
    app = Velmora(session, binary, recording_dir, "pins-atspi", args=("-p", "378"), title=TITLE,
                  port=[(DATA, data), (STATUS, status)])
    start = [(DATA, data), (STATUS, status)]
    accessible, frame = find_frame(app, TITLE)
    boxes = check_boxes(frame)
    wait_for("the levels read", lambda: "checked" in states(boxes["Pin 2 d0"]), timeout=TIMEOUT)

    # Reading every object, twice over, writes nothing.
    count = read_everything(accessible) + read_everything(accessible)
    time.sleep(PAUSE)
    check(app.writes() == start, f"reading {count} objects wrote {app.writes()[2:]}")

    # Each where its pin is drawn: the top row's pins 2 to 13 right to left
    # on one line, pin 15 below; a high one's box holds its fill.
    expect_levels(boxes, data, status)
    socket = boxes["Pin 2 d0"].get_parent()
    sx, sy, sw, sh = extents(socket)
    places = {name: extents(box) for name, box in boxes.items()}
    for name, (x, y, w, h) in places.items():
        inside = sx <= x and x + w <= sx + sw and sy <= y and y + h <= sy + sh
        check(w > 10 and abs(w - h) <= 1 and inside,
              f"{name} is at {(x, y, w, h)}, not a pin's circle in the socket at "
              f"{(sx, sy, sw, sh)}")
    top = [places[n] for n in NAMES[:12]]
    check(len({y for _, y, _, _ in top}) == 1 and [x for x, *_ in top] == sorted(
        [x for x, *_ in top], reverse=True), f"the top row's pins are at {top}")
    check(places["Pin 15 error"][1] > top[0][1] + top[0][3], "pin 15 is not below the top row")
    fx, fy, _, _ = extents(frame)
    shot = app.screenshot("pins-atspi.png")
    for name, high in levels(data, status).items():
        x, y, w, h = places[name]
        at = (x - fx + w // 5, y - fy + h // 2)  # inside the circle, beside its mark
        check((pixel(shot, at) == HIGH) == high, f"{name} shows {pixel(shot, at)} at {at}")

    # The status lines are read-only and have no action.
    for name in NAMES[8:]:
        check("Action" not in boxes[name].get_interfaces(), f"{name} has actions")
        check("read-only" in states(boxes[name]), f"{name} is not read-only")

    # Each data line's toggle is one flip of its bit alone; its state and
    # the announcement follow.
    events = CheckedEvents()
    expected = list(start)
    for bit, name in enumerate(NAMES[:8]):
        events.forget()
        before = len(app.writes())
        do_action(boxes[name], "Toggle")
        data ^= 1 << bit
        expected.append((DATA, data))
        wait_for(f"the write of {name}'s toggle", lambda: len(app.writes()) > before,
                 timeout=TIMEOUT)
        time.sleep(PAUSE)
        check(app.writes() == expected,
              f"{name}'s toggle wrote {app.writes()[before:]}, not {[expected[-1]]}")
        events.wait_for((name, int(bool(data & (1 << bit)))))
        expect_levels(boxes, data, status)

    # A status change from outside is announced.
    events.forget()
    status |= STATUS_BITS["ack"]
    with open(app.record, "a") as f:
        f.write(f"{STATUS} {status} 0\n")
    expected.append((STATUS, status))
    events.wait_for(("Pin 10 ack", 1))
    expect_levels(boxes, data, status)
    events.close()

    # The lines' table: a list of its rows, named by their cells.
    table = next((o for o in walk(frame)
                  if o.get_role() == Atspi.Role.LIST and o.get_name() == "Lines"), None)
    check(table is not None, "no list \"Lines\" in the window")
    table.clear_cache()
    table_rows = [table.get_child_at_index(k).get_name() for k in range(table.get_child_count())]
    current = levels(data, status)
    check(table_rows == [f"{name}: {'high' if current[name] else 'low'}" for name in boxes],
          f"the lines' table reads {table_rows}")

    # The log: a list whose items are its rows' texts, newest first.
    log = next((o for o in walk(frame)
                if o.get_role() == Atspi.Role.LIST and o.get_name() == "Changes"), None)
    check(log is not None, "no list \"Changes\" in the window")
    wanted = [("10", "ack", "high")] + [
        (str(pin), line, "high" if levels(data, status)[f"Pin {pin} {line}"] else "low")
        for pin, line in reversed(LINES[:8])]

    def rows():
        log.clear_cache()
        items = [log.get_child_at_index(k) for k in range(log.get_child_count())]
        return [i.get_name() for i in items if i is not None]

    wait_for("the log's nine rows", lambda: len(rows()) == 9, timeout=TIMEOUT)
    texts = rows()
    found = [ROW.match(text) for text in texts]
    check(all(found) and [m.groups() for m in found] == wanted,
          f"the log's items are {texts}, not rows of {wanted}")

    # The keyboard: the focus starts on d0's pin; Left goes to d1's, Space
    # flips it; Tab goes on to the lines' table and to the log.
    session.x("xdotool", "windowfocus", "--sync", app.window)
    wait_for("the focus on Pin 2 d0", lambda: "focused" in states(boxes["Pin 2 d0"]),
             timeout=TIMEOUT)
    session.x("xdotool", "key", "Left")
    wait_for("the focus on Pin 3 d1", lambda: "focused" in states(boxes["Pin 3 d1"]),
             timeout=TIMEOUT)
    check("focused" not in states(boxes["Pin 2 d0"]), "Pin 2 d0 keeps the focus")
    before = len(app.writes())
    session.x("xdotool", "key", "space")
    data ^= 0x02
    expected.append((DATA, data))
    wait_for("the write of Space on d1", lambda: len(app.writes()) > before, timeout=TIMEOUT)
    time.sleep(PAUSE)
    check(app.writes() == expected, f"Space on d1 wrote {app.writes()[before:]}")
    session.x("xdotool", "key", "Tab", "Tab")
    wait_for("the focus in the log", lambda: "focused" in states(log), timeout=TIMEOUT)

    count = read_everything(accessible)
    time.sleep(PAUSE)
    check(app.writes() == expected, f"reading {count} objects wrote {app.writes()[len(expected):]}")
    app.close()


def failing_port_checks(session, binary, recording_dir):
    """While the port fails no line is checked or offers a toggle, and each
    says that its level is unknown; the window shows the sentence."""
    message = "The port is busy."
    app = Velmora(session, binary, recording_dir, "pins-atspi-failing", args=("-p", "378"),
                  title=TITLE, port=[(DATA, 0xFF)], PORTIO_FAIL=message)
    accessible, frame = find_frame(app, TITLE)
    wait_for("the failure's sentence", lambda: any(
        o.get_name() == message and "showing" in states(o) for o in walk(frame)),
        timeout=TIMEOUT)
    for name, box in check_boxes(frame).items():
        check("checked" not in states(box), f"{name} is checked on a failing port")
        check(box.get_description().startswith("Level unknown"),
              f"{name}'s description is {box.get_description()!r}")
        if "Action" in box.get_interfaces():
            check(Atspi.Action.get_n_actions(box) == 0, f"{name} offers an action")
    read_everything(accessible)
    check(app.writes() == [(DATA, 0xFF)], f"a failing port recorded {app.writes()[1:]}")
    app.close()


def main():
    binary, recording_dir, artifacts = sys.argv[1:4]
    return run_accessibility("velmora-pins-atspi-", artifacts, (pins_checks, failing_port_checks),
                             binary, recording_dir)


if __name__ == "__main__":
    sys.exit(main())
