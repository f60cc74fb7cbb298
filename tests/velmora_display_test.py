#!/usr/bin/env python3
"""The built program where no display can be had: one line and status 1,
before any window or write; Qt's own -platform option and its offscreen
platform still start the window. The recording port library is first on the
loader path, so any write would land in its file.

usage: velmora_display_test.py VELMORA RECORDING_LIBRARY_DIR
"""

import os
import subprocess
import sys
import tempfile
import time

# Shared with the other tests of the built programs; imported without
# leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import Failure, check, environment_without, read_recording  # noqa: E402

NO_DISPLAY = ("velmora: no display: the window needs an X11 or Wayland session (DISPLAY or "
              "WAYLAND_DISPLAY); from a shell use velmoractl\n")

# (name, arguments, environment added to one without any display)
NONE = [
    ("nothing set", [], {}),
    ("set but empty", [], {"DISPLAY": "", "WAYLAND_DISPLAY": "", "QT_QPA_PLATFORM": ""}),
]
OFFSCREEN = [
    ("-platform offscreen", ["-platform", "offscreen"], {}),
    ("--platform offscreen", ["--platform", "offscreen"], {}),
    ("QT_QPA_PLATFORM=offscreen", [], {"QT_QPA_PLATFORM": "offscreen"}),
]


def environment(scratch, record, library_dir, extra):
    return environment_without("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", HOME=scratch,
                               XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                               XDG_CONFIG_DIRS=os.path.join(scratch, "etc", "xdg"),
                               XDG_RUNTIME_DIR=scratch, PORTIO_RECORD=record,
                               LD_LIBRARY_PATH=library_dir, **extra)


def no_display(scratch, binary, library_dir):
    for name, arguments, extra in NONE:
        record = os.path.join(scratch, f"{len(os.listdir(scratch))}.writes")
        done = subprocess.run([binary, *arguments],
                              env=environment(scratch, record, library_dir, extra),
                              capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL)
        check(done.returncode == 1, f"{name}: status {done.returncode}, not 1: {done.stderr!r}")
        check(done.stdout == "", f"{name}: standard output {done.stdout!r}")
        check(done.stderr == NO_DISPLAY, f"{name}: standard error {done.stderr!r}")
        check(not os.path.exists(record), f"{name}: wrote {read_recording(record)}")


def offscreen(scratch, binary, library_dir):
    for name, arguments, extra in OFFSCREEN:
        record = os.path.join(scratch, f"{len(os.listdir(scratch))}.writes")
        process = subprocess.Popen([binary, *arguments],
                                   env=environment(scratch, record, library_dir, extra),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   stdin=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while not read_recording(record) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            if process.poll() is not None:
                raise Failure(f"{name}: ended with {process.returncode}: "
                              f"{process.communicate()[1]!r}")
            check(read_recording(record) == [(888, 0)], f"{name}: start-up wrote {read_recording(record)}")
        finally:
            process.terminate()
            process.communicate(timeout=15)


def keep_lines(scratch, binary, library_dir):
    """--keep-lines: the window reads the port once and writes nothing."""
    record = os.path.join(scratch, "keep.writes")
    reads = os.path.join(scratch, "keep.reads")
    env = environment(scratch, record, library_dir,
                      {"QT_QPA_PLATFORM": "offscreen", "PORTIO_READS": reads})
    process = subprocess.Popen([binary, "--keep-lines"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not read_recording(reads) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)  # for any write that would follow
        if process.poll() is not None:
            raise Failure(f"ended with {process.returncode}: {process.communicate()[1]!r}")
        check(read_recording(reads) == [(888, 0)], f"read {read_recording(reads)}, not 888 once")
        check(not os.path.exists(record), f"wrote {read_recording(record)}")
    finally:
        process.terminate()
        process.communicate(timeout=15)


def main():
    binary, library_dir = sys.argv[1:3]
    failed = False
    for name, test in (("no display", no_display), ("offscreen", offscreen),
                       ("keep lines", keep_lines)):
        with tempfile.TemporaryDirectory(prefix="velmora-display-") as scratch:
            os.chmod(scratch, 0o700)
            try:
                test(scratch, binary, library_dir)
                print(f"PASS {name}")
            except (Failure, subprocess.SubprocessError, OSError) as failure:
                print(f"FAIL {name}: {failure}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
