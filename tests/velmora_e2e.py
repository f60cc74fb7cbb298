#!/usr/bin/env python3
"""The built program as a user meets it: a real X server (Xvfb), real mouse
events from xdotool at pixel positions of the window, the recording port
library first on the loader path. Checks the exact writes of a scripted
session, the size hints, the icon, the centring and that closing writes
nothing; presses on the radio buttons' labels; then the same window once more under a window manager (fluxbox)
that honours the hints; and the base addresses given by option and by
configuration file, and a bad option that ends the program before any window
or write. Saves screenshots as the run's artifacts.

usage: velmora_e2e.py VELMORA RECORDING_LIBRARY_DIR ARTIFACT_DIR
"""

import os
import re
import subprocess
import sys
import time

# The X session and the program in it, shared with the accessibility test;
# imported without leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import (CLIENT_H, CLIENT_W, LEFT_LAMP, PAUSE, SCREEN_H,  # noqa: E402
                             SCREEN_W, Failure, Velmora, check, run_sessions, wait_for)

# Window pixels (15 twips each) of the places the session presses.
MIDDLE_LAMP = (150, 90)
RIGHT_LAMP = (265, 90)
BETWEEN_LAMPS = (90, 90)
KANAL1 = (20, 155)
HEADING = (60, 20)
OPTION2 = (30, 222)
# The label beside the LPT1 radio, "LPT1: 378" (the port choice's frame at 8,176; the label at 40,24 in it).
LPT1_LABEL = "65x17+48+200"
# Points on the three radio buttons' labels, each 17 pixels high, 16 apart.
LPT1_TEXT = (60, 208)
LPT2_TEXT = (60, 224)
LPT3_TEXT = (60, 240)


def check_hints(app):
    hints = app.prop("WM_NORMAL_HINTS")
    check(f"program specified minimum size: {CLIENT_W} by {CLIENT_H}" in hints, hints)
    check(f"program specified maximum size: {CLIENT_W} by {CLIENT_H}" in hints, hints)
    check("not found" in app.prop("WM_TRANSIENT_FOR"), "the window is marked transient")
    # The class that the menu entry's StartupWMClass names, for X11 shells.
    check('= "velmora", "velmora"' in app.prop("WM_CLASS"), app.prop("WM_CLASS"))
    check("_NET_WM_WINDOW_TYPE_NORMAL" in app.prop("_NET_WM_WINDOW_TYPE"), "not a normal window")
    # Motif hints: flags, functions, decorations; no minimize (8 / 32) nor
    # maximize (16 / 64) among either.
    motif = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", app.prop("_MOTIF_WM_HINTS"))]
    check(len(motif) >= 3, f"no Motif hints: {motif}")
    functions, decorations = motif[1], motif[2]
    check(not functions & (8 | 16), f"minimize or maximize allowed: functions {functions:#x}")
    check(not decorations & (32 | 64), f"minimize or maximize box: decorations {decorations:#x}")


def check_icon(app):
    """The window carries the menu entry's icon, drawn from its SVG when the
    program is built, in every size it is built in."""
    try:
        sizes = wait_for("the window's icon",
                         lambda: re.findall(r"Icon \((\d+) x \d+\)", app.prop("_NET_WM_ICON")))
    except Failure:
        raise Failure(f"the window has no icon: {app.prop('_NET_WM_ICON').strip()[:80]}")
    check(sorted(set(map(int, sizes))) == [16, 32, 64, 128], f"icon sizes {sizes}")


def check_centred(app):
    info = app.info()
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    w, h = int(info["Width"]), int(info["Height"])
    check((w, h) == (CLIENT_W, CLIENT_H), f"client area {w}x{h}")
    off = (2 * x + w - SCREEN_W, 2 * y + h - SCREEN_H)  # twice the distance from the centre
    check(abs(off[0]) <= 2 and abs(off[1]) <= 2, f"client area at {x},{y} is not centred")
    return x, y


def bare_session(session, binary, recording_dir):
    """No window manager: the scripted session of presses and its writes."""
    app = Velmora(session, binary, recording_dir, "bare")
    wait_for("the start-up write", lambda: app.writes())
    check(app.writes() == [(888, 0)], f"start-up wrote {app.writes()}")
    check_hints(app)
    check_icon(app)
    check_centred(app)

    app.expect_write(LEFT_LAMP, (888, 4))
    app.expect_write(BETWEEN_LAMPS, (888, 4))
    app.expect_no_write(KANAL1)
    app.expect_no_write(KANAL1, button=3)
    app.expect_no_write(HEADING, button=2)
    app.expect_no_write(OPTION2)  # selects 632, writes nothing
    app.expect_write(MIDDLE_LAMP, (632, 6), button=3, keys=("shift",))
    app.expect_write(RIGHT_LAMP, (632, 7), repeat=2)  # a double-click: one toggle, one write
    app.expect_write(RIGHT_LAMP, (632, 6), button=2, keys=("ctrl", "alt"))
    app.expect_write(RIGHT_LAMP, (632, 7))

    white, red, yellow, green = (255, 255, 255), (255, 0, 0), (255, 255, 0), (0, 255, 0)
    black = (0, 0, 0)
    # The lamps' fills and their one-pixel borders (the left lamp spans 8..72).
    app.expect_colours("velmora-window.png", {
        LEFT_LAMP: red, MIDDLE_LAMP: yellow, RIGHT_LAMP: green,
        (8, 60): black, (72, 60): black, (9, 60): red, (71, 60): red})
    app.expect_write(LEFT_LAMP, (632, 3))
    app.expect_colours("velmora-window-after.png", {LEFT_LAMP: white, RIGHT_LAMP: green})

    app.close()
    check(app.writes() == [(888, 0), (888, 4), (888, 4), (632, 6), (632, 7), (632, 6), (632, 7),
                           (632, 3)], f"session wrote {app.writes()}")


def radio_label_session(session, binary, recording_dir):
    """A press on a radio's label chooses that radio and writes nothing; the
    next press on a lamp writes to the port it names."""
    app = Velmora(session, binary, recording_dir, "labels")
    wait_for("the start-up write", lambda: app.writes())
    app.expect_no_write(LPT3_TEXT)
    app.expect_write(LEFT_LAMP, (956, 4))
    app.expect_no_write(LPT2_TEXT, repeat=2)  # a double-click on it: chosen, nothing written
    app.expect_write(LEFT_LAMP, (632, 0))
    app.expect_no_write(LPT1_TEXT, button=3)  # only the left button chooses, as on the radio
    app.expect_write(RIGHT_LAMP, (632, 1))
    app.expect_no_write(LPT1_TEXT)
    app.expect_write(RIGHT_LAMP, (888, 0))
    app.close()
    check(app.writes() == [(888, 0), (956, 4), (632, 0), (632, 1), (888, 0)],
          f"session wrote {app.writes()}")


def failing_port_session(session, binary, recording_dir):
    """A port that refuses every write: the window says so in one line and
    standard error once; the lamps still answer the mouse."""
    message = "No parallel port at 0x378: the drivers are not loaded."
    app = Velmora(session, binary, recording_dir, "failing", PORTIO_FAIL=message)
    wait_for("the failure on standard error", lambda: "velmora: " in app.stderr())
    app.press(LEFT_LAMP)
    app.press(BETWEEN_LAMPS)
    app.expect_colours("velmora-window-failing-port.png", {LEFT_LAMP: (255, 0, 0)})
    lines = [line for line in app.stderr().splitlines() if line.startswith("velmora: ")]
    check(lines == [f"velmora: {message}"], f"standard error: {lines}")
    check(app.writes() == [], f"a failing port recorded {app.writes()}")
    app.close()


def same_image(a, b):
    """Whether two images hold the same pixels (ImageMagick's AE metric)."""
    done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True,
                          text=True, timeout=30)
    check(done.returncode in (0, 1), f"compare failed: {done.stderr.strip()}")
    return done.returncode == 0


def drawn_label(app, name):
    """The LPT1 label cut from the window once the window has drawn it: the
    start-up write and the map come before the first drawing, and until it
    the cut is one plain colour."""
    def drawn():
        shot = app.screenshot(name, crop=LPT1_LABEL)
        colours = subprocess.run(["identify", "-format", "%k", shot], capture_output=True,
                                 text=True, timeout=30, check=True).stdout
        return shot if int(colours) > 1 else None
    return wait_for(f"the label drawn in {name}", drawn, timeout=10, interval=0.2)


def configured_address_session(session, binary, recording_dir):
    """--lpt1 dc00: the start-up write and the presses go to 0xDC00 and the
    label says so; the same address from velmora.conf looks the same; the
    default label differs."""
    app = Velmora(session, binary, recording_dir, "lpt1-option", args=("--lpt1", "dc00"))
    wait_for("the start-up write", lambda: app.writes())
    check(app.writes() == [(56320, 0)], f"start-up wrote {app.writes()}")
    app.expect_write(LEFT_LAMP, (56320, 4))
    app.expect_write(BETWEEN_LAMPS, (56320, 4))
    app.expect_no_write(OPTION2)
    app.expect_write(RIGHT_LAMP, (632, 5))
    option_label = drawn_label(app, "velmora-lpt1-dc00-label.png")
    app.screenshot("velmora-lpt1-dc00.png")
    app.close()

    config = os.path.join(session.scratch, "config", "velmora")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "velmora.conf"), "w") as f:
        f.write("[ports]\nlpt1 = 0xDC00\n")
    try:
        app = Velmora(session, binary, recording_dir, "lpt1-file")
        wait_for("the start-up write", lambda: app.writes())
        check(app.writes() == [(56320, 0)], f"start-up wrote {app.writes()}")
        file_label = drawn_label(app, "velmora-lpt1-file-label.png")
        app.close()
    finally:
        os.remove(os.path.join(config, "velmora.conf"))

    app = Velmora(session, binary, recording_dir, "lpt1-default")
    wait_for("the start-up write", lambda: app.writes())
    check(app.writes() == [(888, 0)], f"start-up wrote {app.writes()}")
    default_label = drawn_label(app, "velmora-lpt1-default-label.png")
    app.close()

    check(same_image(option_label, file_label),
          f"the label differs between --lpt1 dc00 and the file: {option_label}, {file_label}")
    check(not same_image(option_label, default_label),
          f"the label of --lpt1 dc00 looks like the default's: {option_label}")


def bad_option_session(session, binary, recording_dir):
    """A bad address ends the program with status 2 and one line, before any
    window or write, even with a display to open one on."""
    record = os.path.join(session.scratch, "bad.writes")
    process = session.spawn(
        [binary, "--lpt1", "dc00", "--lpt2", "12g"],
        env=session.env(LD_LIBRARY_PATH=recording_dir, PORTIO_RECORD=record),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = process.communicate(timeout=15)
    check(process.returncode == 2, f"status {process.returncode}, not 2: {err}")
    check(out == "", f"standard output: {out!r}")
    check(err == 'velmora: --lpt2 "12g": not a hexadecimal number; a base address is '
          'hexadecimal, 1 to FFFF, as dc00 or 0xDC00\n', f"standard error: {err!r}")
    check(not os.path.exists(record), "a bad option wrote to a port")
    window = session.find_window()
    check(window is None, f"a window was made: {window}")


def managed_session(session, binary, recording_dir):
    """Under fluxbox: the hints hold, the client area is centred, the window
    keeps its size, and the window manager's close writes nothing."""
    session.start_window_manager()
    app = Velmora(session, binary, recording_dir, "fluxbox")
    wait_for("the window manager's frame", lambda: "_NET_FRAME_EXTENTS(" in app.prop(
        "_NET_FRAME_EXTENTS"))
    check_hints(app)
    x, y = check_centred(app)
    # What the window manager made of the hints: it offers close, not resize,
    # minimize or maximize.
    actions = wait_for("the window manager's allowed actions", lambda: (
        a if "_NET_WM_ACTION_CLOSE" in (a := app.prop("_NET_WM_ALLOWED_ACTIONS")) else None))
    for action in ("RESIZE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "FULLSCREEN"):
        check(f"_NET_WM_ACTION_{action}" not in actions, actions)

    # A user's resize, fluxbox's Alt + right-button drag, keeps the size.
    session.x("xdotool", "mousemove", "--window", app.window, "300", "255", "keydown", "alt",
              "mousedown", "3", "mousemove_relative", "40", "30", "mousemove_relative", "40",
              "30", "mouseup", "3", "keyup", "alt")
    time.sleep(PAUSE)
    info = app.info()
    check((int(info["Width"]), int(info["Height"])) == (CLIENT_W, CLIENT_H),
          f"resized to {info['Width']}x{info['Height']}")

    app.expect_write(MIDDLE_LAMP, (888, 2))  # also gives the window the focus
    extents = [int(v) for v in re.findall(r"\d+", app.prop("_NET_FRAME_EXTENTS").split("=")[1])]
    left, right, top, bottom = extents
    app.screenshot("velmora-fluxbox.png",
                   root_crop=f"{CLIENT_W + left + right}x{CLIENT_H + top + bottom}"
                             f"+{x - left}+{y - top}")

    before = app.writes()
    session.x("xdotool", "windowactivate", "--sync", app.window)
    session.x("xdotool", "key", "--clearmodifiers", "alt+F4")  # fluxbox's Close
    status = app.wait_exit()
    check(status == 0, f"velmora ended with {status}: {app.stderr()}")
    check(app.writes() == before == [(888, 0), (888, 2)], f"writes {app.writes()}")


def main():
    binary, recording_dir, artifacts = sys.argv[1:4]
    sessions = [(name, lambda session, run=run: run(session, binary, recording_dir))
                for name, run in (("bare", bare_session), ("radio labels", radio_label_session),
                                  ("failing port", failing_port_session),
                                  ("configured address", configured_address_session),
                                  ("bad option", bad_option_session),
                                  ("fluxbox", managed_session))]
    status = run_sessions("velmora-e2e-", artifacts,
                          ("xprop", "xwininfo", "xwd", "convert", "compare", "fluxbox"), sessions)
    if status == 0:
        print(f"screenshots in {artifacts}")
    return status


if __name__ == "__main__":
    sys.exit(main())
