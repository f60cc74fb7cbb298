#!/usr/bin/env python3
"""The quick start's try-out as a user without a port meets it: `scripts/run
--simulated` builds the program (in a folder of its own, so that the test
build stays as it is) and starts the window under a real X server (Xvfb);
its start-up write and a real press (xdotool) on a lamp go through the
simulated port library, which prints each and keeps it in its file. Nothing
is installed on the way: apt-get and sudo on the path fail and say so.

usage: run_simulated_test.py SOURCE_DIR RUN_BUILD_DIR TEST_BUILD_DIR ARTIFACT_DIR
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import (LEFT_LAMP, check, run_sessions, send_delete_window,  # noqa: E402
                             wait_for)

# A configure and build of the program alone, on a machine that is busy.
BUILD_SECONDS = 800

START_UP = "simulated port 0x378 <- 0x00  D7..D0 00000000  high: none\n"
LEFT_LAMP_ON = "simulated port 0x378 <- 0x04  D7..D0 00000100  high: D2\n"


def stub_installers(folder):
    """apt-get, apt and sudo that note each call in `folder`/installer.calls
    and fail, first on the path."""
    bin_dir = os.path.join(folder, "no-install-bin")
    os.makedirs(bin_dir, exist_ok=True)
    calls = os.path.join(folder, "installer.calls")
    for name in ("apt-get", "apt", "sudo"):
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "{name} $*" >> "{calls}"\nexit 1\n')
        os.chmod(path, 0o755)
    return bin_dir, calls


def port_bytes(path):
    """The bytes of the simulated port's file for 0x378, in order."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [int(byte, 16) for address, byte in
                (line.split()[:2] for line in f if line.strip()) if address == "378"]


def try_out(session, source, run_build, test_build):
    bin_dir, calls = stub_installers(session.scratch)
    port = os.path.join(session.scratch, "port")
    log_path = os.path.join(session.scratch, "scripts-run.log")
    env = session.env(VELMORA_BUILD_DIR=run_build, PORTIO_SIMULATED=port,
                      PATH=f"{bin_dir}:{os.environ['PATH']}")
    env.pop("LD_LIBRARY_PATH", None)
    with open(log_path, "w") as log:
        run = session.spawn(["bash", os.path.join(source, "scripts", "run"), "--simulated"],
                            cwd=session.scratch, env=env, stdout=log, stderr=subprocess.STDOUT)

    def output():
        with open(log_path) as f:
            return f.read()

    def window():
        check(run.poll() is None, f"scripts/run ended early ({run.returncode}):\n{output()}")
        return session.find_window()

    window_id = wait_for("the window of scripts/run --simulated", window, timeout=BUILD_SECONDS,
                         interval=0.5)
    if os.path.exists(calls):
        with open(calls) as f:
            check(False, f"scripts/run tried to install: {f.read()}")
    wait_for("the start-up write, printed", lambda: START_UP in output())
    check(port_bytes(port) == [0], f"the start-up write in the port's file: {port_bytes(port)}")

    session.x("xdotool", "mousemove", "--window", window_id, str(LEFT_LAMP[0]),
              str(LEFT_LAMP[1]), "click", "1")
    wait_for("the press's write, printed", lambda: LEFT_LAMP_ON in output())
    check(port_bytes(port) == [0, 4], f"the writes in the port's file: {port_bytes(port)}")

    send_delete_window(session.display, window_id)
    try:
        status = run.wait(timeout=15)
    except subprocess.TimeoutExpired:
        check(False, "the window did not end within 15 s of closing")
    check(status == 0, f"the program ended with {status}:\n{output()}")
    check(re.search(r"run: with the simulated port library", output()), output())
    check(output().count("simulated port 0x") == 2, f"two writes, printed once each:\n{output()}")

    # Each build folder kept its own kind: the test build still has its tests.
    with open(os.path.join(test_build, "CMakeCache.txt")) as f:
        check("VELMORA_TESTS:BOOL=ON\n" in f.read(), "scripts/run reconfigured the test build")
    with open(os.path.join(run_build, "CMakeCache.txt")) as f:
        check("VELMORA_TESTS:BOOL=OFF\n" in f.read(), f"scripts/run did not build in {run_build}")


def main():
    source, run_build, test_build, artifacts = sys.argv[1:5]
    return run_sessions("velmora-run-simulated-", artifacts, (),
                        [("scripts/run --simulated",
                          lambda session: try_out(session, source, run_build, test_build))])


if __name__ == "__main__":
    sys.exit(main())
