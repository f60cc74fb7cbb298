#!/usr/bin/env python3
"""The built velmora-pins on a real X server (Xvfb) with real presses from
xdotool (XTest) on the pins as they are drawn: each data pin, found by its
red fill while high, writes its one flip and nothing else; a status change
shows on its pin; closing writes nothing. The recording port library first
on the loader path.

Then with the simulated library, a file as the port: a status change
appended to the file shows on its pin within a few frames, and the log's
rows, reached by Tab and copied with Ctrl+A and Ctrl+C, name the changes
newest first. Then the reads counted (PORTIO_READS): none while the window
is unmapped, or iconified by a window manager (fluxbox), and reads at once
when it is shown again.

Then with a library that knows the kernel's ports (parport0 at DC00), the
title names the port both ways.

usage: velmora_pins_e2e.py VELMORA_PINS RECORDING_LIBRARY_DIR KERNEL_BASES_DIR ARTIFACT_DIR
                           SIMULATED_LIBRARY_DIR
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import (PAUSE, Failure, Velmora, check, read_clipboard,  # noqa: E402
                             read_recording, run_sessions, send_delete_window, wait_for)

TITLE = "Velmora pins - 0x378"
HIGH = (200, 40, 30)  # a high line's fill
ROW = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  (pin \d+  \w+  (?:high|low))$")


def screenshot(session, window, path):
    xwd = subprocess.run(["xwd", "-silent", "-id", window], env=session.env(),
                         capture_output=True, timeout=20, stdin=subprocess.DEVNULL)
    check(xwd.returncode == 0, f"xwd failed: {xwd.stderr.decode().strip()}")
    subprocess.run(["convert", "xwd:-", path], input=xwd.stdout, check=True, timeout=30)
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                          text=True, check=True, timeout=30).stdout.split()
    pixels = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                            check=True, timeout=30).stdout
    return int(size[0]), int(size[1]), pixels


def high_fills(picture):
    """The centres of the high pins of the upper row that has any, left to
    right: the lines of the picture that hold a high line's fill, the first
    band of them, and in it the columns that hold it, in groups a pin
    apart."""
    width, height, pixels = picture

    def red(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3]) == HIGH

    lines = [y for y in range(height) if any(red(x, y) for x in range(width))]
    if not lines:
        return []
    band = [lines[0]]
    for y in lines[1:]:
        if y != band[-1] + 1:
            break
        band.append(y)
    columns = [x for x in range(width) if any(red(x, y) for y in band)]
    groups = [[columns[0]]]
    for x in columns[1:]:
        if x - groups[-1][-1] > 2:
            groups.append([])
        groups[-1].append(x)
    middle = (band[0] + band[-1]) // 2
    return [((g[0] + g[-1]) // 2, middle) for g in groups if len(g) >= 4]


def pins_session(session, binary, recording_dir):
    record = os.path.join(session.scratch, "pins.writes")
    with open(record, "w") as f:
        f.write("888 255 0\n889 128 0\n")  # every data line high, every status line low
    log = os.path.join(session.scratch, "pins.stderr")
    with open(log, "w") as err:
        process = session.spawn([binary, "-p", "378"],
                                env=session.env(LD_LIBRARY_PATH=recording_dir,
                                                PORTIO_RECORD=record),
                                stdout=err, stderr=err)

    def find():
        # Mapped: the window exists under its title a little before it is
        # mapped, and cannot be read from the screen until it is.
        check(process.poll() is None, f"velmora-pins ended early ({process.returncode})")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                               env=session.env(), capture_output=True, text=True, timeout=10)
        return (found.stdout.split() or [None])[0]

    window = wait_for(f"the window {TITLE!r}", find)
    shot = os.path.join(session.artifacts, "pins-window-x11.png")
    pins = wait_for("eight high data pins",
                    lambda: (lambda p: p if len(p) == 8 else None)(
                        high_fills(screenshot(session, window, shot))))
    check(read_recording(record) == [(888, 255), (889, 128)], "the start wrote to the port")
    # The top row holds pin 13 at the left to pin 1 at the right: the
    # rightmost high pin is d0 on pin 2.
    byte, expected = 255, [(888, 255), (889, 128)]
    for bit, at in enumerate(reversed(pins)):
        before = len(read_recording(record))
        session.x("xdotool", "mousemove", "--window", window, str(at[0]), str(at[1]),
                  "click", "1")
        wait_for(f"the write of d{bit}", lambda: len(read_recording(record)) > before)
        time.sleep(PAUSE)
        byte &= ~(1 << bit)
        expected.append((888, byte))
        check(read_recording(record) == expected,
              f"a press on d{bit}: {read_recording(record)[before:]}, not {[expected[-1]]}")
    check(high_fills(screenshot(session, window, shot)) == [], "a data pin still shows high")

    # ack (pin 10) high: drawn as high within a few frames, where d7 (pin 9)
    # was, one pitch further left.
    pitch = pins[1][0] - pins[0][0]
    ack = (pins[0][0] - pitch, pins[0][1])
    with open(record, "a") as f:
        f.write("889 192 0\n")
    started = time.monotonic()
    wait_for("ack drawn high", lambda: any(
        abs(x - ack[0]) <= 2 for x, _ in high_fills(screenshot(session, window, shot))), timeout=5)
    print(f"ack drawn high within {time.monotonic() - started:.2f} s (with the screenshots)")

    before = read_recording(record)
    send_delete_window(session.display, window)
    try:
        status = process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("velmora-pins did not end within 15 s of closing its window")
    check(status == 0, f"velmora-pins ended with {status}")
    check(read_recording(record) == before, "closing wrote to the port")


def simulated_session(session, binary, simulated_dir):
    port = os.path.join(session.scratch, "simulated-port")
    with open(port, "w") as f:
        f.write("378 03\n379 80\n")  # d0 and d1 high, every status line low
    app = Velmora(session, binary, simulated_dir, "simulated", args=("-p", "378"), title=TITLE,
                  PORTIO_SIMULATED=port)
    shot = os.path.join(session.artifacts, "pins-window-simulated.png")
    pins = wait_for("d0 and d1 drawn high", lambda: (lambda p: p if len(p) == 2 else None)(
        high_fills(screenshot(session, app.window, shot))))
    # Pin 10 (ack) stands eight pitches left of pin 2 (d0).
    pitch = pins[1][0] - pins[0][0]
    ack = pins[1][0] - 8 * pitch
    for byte, high in (("C0", True), ("80", False)):
        with open(port, "a") as f:
            f.write(f"379 {byte}\n")
        started = time.monotonic()
        wait_for(f"ack drawn {'high' if high else 'low'}", lambda: high == any(
            abs(x - ack) < pitch / 3
            for x, _ in high_fills(screenshot(session, app.window, shot))), timeout=5)
        print(f"ack drawn {'high' if high else 'low'} within {time.monotonic() - started:.2f} s"
              " (with the screenshots)")

    # A press on d1 (pin 3) writes through the simulated library, and takes
    # the focus to the socket; Tab twice reaches the log.
    app.session.x("xdotool", "mousemove", "--window", app.window, str(pins[0][0]),
                  str(pins[0][1]), "click", "1")
    wait_for("d1 drawn low", lambda: len(high_fills(screenshot(session, app.window, shot))) == 1)
    time.sleep(PAUSE)
    session.x("xdotool", "windowfocus", "--sync", app.window)
    session.x("xdotool", "key", "Tab", "Tab", "ctrl+a", "ctrl+c")
    wanted = ["pin 3  d1  low", "pin 10  ack  low", "pin 10  ack  high"]

    text = wait_for("the log's rows on the clipboard", lambda: read_clipboard(session.display),
                    timeout=10, interval=0.3)
    rows = text.split("\n")
    found = [ROW.match(row) for row in rows[:-1]]
    check(rows[-1] == "" and all(found) and [m.group(1) for m in found] == wanted,
          f"the log copied {text!r}, not rows of {wanted}")
    app.close()


def count_lines(path):
    if not os.path.exists(path):
        return 0
    with open(path) as f:
        return sum(1 for _ in f)


def expect_no_reads_unshown(session, app, reads, hide, show, what):
    """No read while `hide` keeps the window from the screen; reads at once
    after `show`."""
    wait_for("the reads of the shown window", lambda: count_lines(reads) > 4)
    session.x(*hide)
    wait_for(f"the window {what}", lambda: app.info().get("Map State") != "IsViewable")
    time.sleep(0.2)  # for a read under way as it went
    count = count_lines(reads)
    time.sleep(1.0)
    check(count_lines(reads) == count,
          f"{count_lines(reads) - count} reads within 1 s while {what}")
    session.x(*show)
    started = time.monotonic()
    wait_for("a read once shown again", lambda: count_lines(reads) > count, timeout=5)
    print(f"read {time.monotonic() - started:.3f} s after being shown again ({what})")
    check(app.writes() == [], f"{app.writes()} written")


def unmapped_session(session, binary, recording_dir):
    reads = os.path.join(session.scratch, "unmapped.reads")
    app = Velmora(session, binary, recording_dir, "unmapped", args=("-p", "378"), title=TITLE,
                  PORTIO_READS=reads)
    expect_no_reads_unshown(session, app, reads, ("xdotool", "windowunmap", "--sync", app.window),
                            ("xdotool", "windowmap", "--sync", app.window), "unmapped")
    app.close()


def iconified_session(session, binary, recording_dir):
    session.start_window_manager()
    reads = os.path.join(session.scratch, "iconified.reads")
    app = Velmora(session, binary, recording_dir, "iconified", args=("-p", "378"), title=TITLE,
                  PORTIO_READS=reads)
    wait_for("the window manager's frame",
             lambda: "_NET_FRAME_EXTENTS(" in app.prop("_NET_FRAME_EXTENTS"))
    expect_no_reads_unshown(session, app, reads, ("xdotool", "windowminimize", "--sync",
                                                  app.window),
                            ("xdotool", "windowactivate", "--sync", app.window), "iconified")
    check("_NET_WM_STATE_HIDDEN" not in app.prop("_NET_WM_STATE"), "still iconified")
    app.close()


def kernel_name_session(session, binary, kernel_bases_dir):
    for word in ("parport0", "dc00"):
        process = session.spawn([binary, "-p", word],
                                env=session.env(LD_LIBRARY_PATH=kernel_bases_dir,
                                                PORTIO_RECORD=os.path.join(session.scratch,
                                                                           "kernel.writes")),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        title = "Velmora pins - 0xDC00 (parport0)"

        def find():
            check(process.poll() is None, f"velmora-pins ended early ({process.returncode})")
            found = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                                   env=session.env(), capture_output=True, text=True,
                                   timeout=10)
            return (found.stdout.split() or [None])[0]

        window = wait_for(f"-p {word}: the window {title!r}", find)
        send_delete_window(session.display, window)
        check(process.wait(timeout=15) == 0, f"-p {word}: velmora-pins ended with an error")


def main():
    binary, recording_dir, kernel_bases_dir, artifacts, simulated_dir = sys.argv[1:6]
    return run_sessions(
        "velmora-pins-e2e-", artifacts, ("xwd", "convert", "identify", "xwininfo", "xprop",
                                         "fluxbox"),
        [("pins", lambda session: pins_session(session, binary, recording_dir)),
         ("simulated", lambda session: simulated_session(session, binary, simulated_dir)),
         ("unmapped", lambda session: unmapped_session(session, binary, recording_dir)),
         ("iconified", lambda session: iconified_session(session, binary, recording_dir)),
         ("kernel name", lambda session: kernel_name_session(session, binary, kernel_bases_dir))])


if __name__ == "__main__":
    sys.exit(main())
