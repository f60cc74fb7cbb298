#!/usr/bin/env python3
"""The built velmora-pins on a real X server (Xvfb) with real presses from
xdotool (XTest) on the pins as they are drawn: each data pin, found by its
red fill while high, writes its one flip and nothing else; a status change
shows on its pin; closing writes nothing. The recording port library first
on the loader path.

Then with a library that knows the kernel's ports (parport0 at DC00), the
title names the port both ways.

usage: velmora_pins_e2e.py VELMORA_PINS RECORDING_LIBRARY_DIR KERNEL_BASES_DIR ARTIFACT_DIR
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import (PAUSE, Failure, check, read_recording, run_sessions,  # noqa: E402
                             send_delete_window, wait_for)

TITLE = "Velmora pins - 0x378"
HIGH = (200, 40, 30)  # a high line's fill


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
        check(process.poll() is None, f"velmora-pins ended early ({process.returncode})")
        found = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], env=session.env(),
                               capture_output=True, text=True, timeout=10)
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
    binary, recording_dir, kernel_bases_dir, artifacts = sys.argv[1:5]
    return run_sessions(
        "velmora-pins-e2e-", artifacts, ("xwd", "convert", "identify"),
        [("pins", lambda session: pins_session(session, binary, recording_dir)),
         ("kernel name", lambda session: kernel_name_session(session, binary, kernel_bases_dir))])


if __name__ == "__main__":
    sys.exit(main())
