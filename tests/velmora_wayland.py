#!/usr/bin/env python3
"""The built program on a real Wayland compositor: sway, headless, with Qt's
Wayland platform. Checks what the compositor makes of the window (one
floating window with its title, the menu entry's app_id, a client area of
305 x 262 that a resize leaves as it is), that the start-up write comes
before the window maps, that a screenshot through grim shows each lamp,
caption and radio where the X11 screenshot (Xvfb) has it, and that keys
from wtype (Tab to the left lamp, Space) toggle it and write its byte
exactly once. sway's seat has no pointer without an input device, so
pointer presses are tested on X11 only (velmora_e2e.py).

sway refuses to run as root: as root, the compositor and its clients run as
nobody. Exits 77 (skipped) only where sway cannot start at all, and never
where the environment variable CI is set: there that is a failure.

usage: velmora_wayland.py VELMORA RECORDING_LIBRARY_DIR ARTIFACT_DIR
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The X session and the program in it, shared with the other tests on X11;
# imported without leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velmora_session import (CLIENT_H, CLIENT_W, LEFT_LAMP, SCREEN_H, SCREEN_W,  # noqa: E402
                             TITLE, Failure, Session, Velmora, check, print_logs,
                             readable_sanitizer_files, wait_for)

SKIPPED = 77
APP_ID = "org.velmora.Velmora"
NOBODY = 65534

# Window pixels (left, top, width, height; 15 twips each) of what must
# stand in the same place on both platforms.
PLACES = {
    "VELMORA": (8, 8, 281, 25),
    "left lamp": (8, 48, 65, 89),
    "middle lamp": (120, 48, 65, 89),
    "right lamp": (232, 48, 65, 89),
    "Kanal1": (8, 144, 57, 25),
    "Kanal2": (120, 144, 57, 25),
    "Kanal3": (232, 144, 57, 25),
    "Bazna Adresa - Heksa": (8, 176, 121, 81),
    "Option1": (24, 200, 17, 13),
    "Option2": (24, 216, 17, 13),
    "Option3": (24, 232, 17, 13),
    "LPT1: 378": (48, 200, 65, 17),
    "LPT2: 278": (48, 216, 73, 17),
    "LPT3: 3BC": (48, 232, 73, 17),
    "By Orvandel": (160, 208, 113, 25),
}


class Skip(Exception):
    pass


def writes(record):
    """The recorded writes as (address, byte, monotonic ns)."""
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return [tuple(int(v) for v in line.split()[:3]) for line in f if line.strip()]


def sanitizer_options(env, folder):
    """The sanitizer's files as an ordinary user can read them, with the
    tests' ASan suppressions added."""
    if "ASAN_OPTIONS" in env:
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "asan.supp")
        env["ASAN_OPTIONS"] += f":suppressions={supp}"
    readable_sanitizer_files(env, folder)


class Image:
    """An RGB picture, read through ImageMagick as raw 8-bit samples."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                              text=True, check=True, timeout=30).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.pixels = subprocess.run(["convert", path, "-depth", "8", "rgb:-"],
                                     capture_output=True, check=True, timeout=30).stdout
        check(len(self.pixels) == 3 * self.width * self.height, f"{path}: not {size} pixels")

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def ink(self, place, background):
        """The smallest box round every pixel of `place` that is not
        `background`, in window pixels; None where all of it is."""
        left, top, width, height = place
        xs, ys = [], []
        for y in range(top, top + height):
            for x in range(left, left + width):
                if self.pixel(x, y) != background:
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None

    def differing(self, other):
        return sum(1 for k in range(0, len(self.pixels), 3)
                   if self.pixels[k:k + 3] != other.pixels[k:k + 3])


def settled(what, take):
    """The picture that `take` gives once the lamps have their borders and
    the next picture is the same: a slow start draws in parts. `take` gives
    None for a picture that does not count, and the next starts afresh."""
    last = [None]

    def drawn():
        path = take()
        if path is None:
            last[0] = None
            return False
        image = Image(path)
        before, last[0] = last[0], image
        if image.pixel(8, 90) != (0, 0, 0) or before is None:
            return False
        return image if before.pixels == image.pixels else False
    return wait_for(what, drawn, timeout=20, interval=0.3)


def x11_picture(session, binary, recording_dir):
    """The window as Xvfb shows it at start, once drawn."""
    session.start_x()
    app = Velmora(session, binary, recording_dir, "x11")
    return settled("the window drawn on X11", lambda: app.screenshot("velmora-x11-start.png"))


class Sway:
    """A headless sway of its own, and its clients, run as `user`."""

    def __init__(self, session, scratch, user):
        self.session = session
        self.scratch = scratch
        self.runtime = os.path.join(scratch, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.as_user = []
        if user is not None:
            os.chown(self.runtime, user, user)
            self.as_user = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]
        self.config = os.path.join(scratch, "sway.config")
        with open(self.config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN_W}x{SCREEN_H}\n")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "WAYLAND_", "XDG_", "SWAY")) and k != "DISPLAY"}
        self.env.update(HOME=scratch, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(scratch, "config"))

    def start(self):
        sway = shutil.which("sway")
        if sway is None:
            raise Skip("sway is missing (Debian package sway; scripts/setup installs it)")
        env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1")
        log_path = os.path.join(self.scratch, "sway.log")
        with open(log_path, "w") as log:
            self.process = self.session.spawn([*self.as_user, sway, "-c", self.config], env=env,
                                               stdout=log, stderr=log)
        deadline = time.monotonic() + 15
        while True:
            sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            if sockets and os.path.exists(os.path.join(self.runtime, "wayland-1")):
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                with open(log_path) as f:
                    tail = "".join(f.readlines()[-5:]).strip()
                raise Skip(f"sway cannot start here (status {self.process.poll()}): {tail}")
            time.sleep(0.05)
        self.env.update(WAYLAND_DISPLAY="wayland-1", SWAYSOCK=sockets[0])

    def run(self, *argv, timeout=20):
        done = subprocess.run([*self.as_user, *argv], env=self.env, capture_output=True,
                              text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        check(done.returncode == 0,
              f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def windows(self):
        """Every window of the tree, tiled or floating."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.run("swaymsg", "-t", "get_tree")))
        return found


def wayland_session(session, scratch, binary, recording_dir, artifacts, x11_image):
    user = NOBODY if os.geteuid() == 0 else None
    if user is not None:
        os.chown(scratch, user, user)
    sway = Sway(session, scratch, user)
    sway.start()

    record = os.path.join(scratch, "wayland.writes")
    env = dict(sway.env, QT_QPA_PLATFORM="wayland", LD_LIBRARY_PATH=recording_dir,
               PORTIO_RECORD=record)
    sanitizer_options(env, scratch)
    if "ASAN_OPTIONS" in env:
        # Qt's Wayland plug-ins leave proxies of libwayland-client behind at
        # exit and are unloaded before the leak check, which then names no
        # module to suppress. The program's own leaks are checked on X11.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    with open(os.path.join(scratch, "velmora-wayland.log"), "w") as err:
        app = session.spawn([*sway.as_user, binary], env=env, stdout=err, stderr=err)

    # The start-up write is on record when the window first shows in the
    # tree, and was made before the look that found it.
    def mapped():
        check(app.poll() is None, f"velmora on Wayland ended early ({app.returncode})")
        looked = time.monotonic_ns()
        ours = [w for w in sway.windows() if w.get("pid") == app.pid]
        return (ours, looked, writes(record)) if ours else None
    ours, looked, written = wait_for("the window in sway's tree", mapped)
    check([w[:2] for w in written] == [(888, 0)],
          f"when the window mapped, the writes were {written}, not the start-up's")
    check(written[0][2] < looked, "the start-up write came after the window mapped")

    check(len(ours) == 1, f"{len(ours)} windows: {ours}")
    window = ours[0]
    check(window["name"] == TITLE, f"title {window['name']!r}")
    check(window.get("app_id") == APP_ID, f"app_id {window.get('app_id')!r}, not {APP_ID}")
    check(window["type"] == "floating_con", f"a {window['type']}, not a floating window")
    for name in ("window_rect", "geometry"):
        size = (window[name]["width"], window[name]["height"])
        check(size == (CLIENT_W, CLIENT_H), f"{name} {size[0]}x{size[1]}")

    # The client area as the compositor shows it, against the X11 picture.
    # When the window first shows in sway's tree, its rect may still take in
    # the 25-pixel title bar (y 356, height 289, the client area at y 0 in
    # it); a moment later the rect is the part below the title bar (y 381,
    # height 264), where the client area is drawn. Each picture is taken
    # where the tree has the client area then, and counts only when the tree
    # has it in the same place after the picture too.
    def client_area():
        ours = [w for w in sway.windows() if w.get("pid") == app.pid]
        check(len(ours) == 1, f"{len(ours)} windows: {ours}")
        frame, rect = ours[0]["rect"], ours[0]["window_rect"]
        return (frame["x"] + rect["x"], frame["y"] + rect["y"])
    shot = os.path.join(scratch, "velmora-wayland.png")

    def grab():
        at = client_area()
        sway.run("grim", "-g", f"{at[0]},{at[1]} {CLIENT_W}x{CLIENT_H}", shot)
        return shot if client_area() == at else None
    image = settled("the window drawn on Wayland", grab)
    shutil.copy(shot, os.path.join(artifacts, "velmora-wayland.png"))
    check((image.width, image.height) == (x11_image.width, x11_image.height),
          f"{image.width}x{image.height} against {x11_image.width}x{x11_image.height} on X11")
    background = x11_image.pixel(300, 4)
    check(image.pixel(300, 4) == background,
          f"background {image.pixel(300, 4)} against {background} on X11")
    for name, place in PLACES.items():
        here, there = image.ink(place, background), x11_image.ink(place, background)
        check(there is not None, f"nothing drawn of {name} on X11")
        check(here == there, f"{name} spans {here} on Wayland, {there} on X11")
    print(f"Wayland and X11 pictures: {image.differing(x11_image)} of "
          f"{image.width * image.height} pixels differ")

    # Keys: Tab from the port choice to the left lamp, Space toggles it.
    wait_for("the window to have the keyboard focus",
             lambda: [w for w in sway.windows() if w.get("pid") == app.pid and w["focused"]])
    sway.run("wtype", "-s", "500", "-k", "Tab", "-s", "300", "-k", "space", "-s", "500")
    wait_for("the write of the key press", lambda: len(writes(record)) > 1)
    time.sleep(1.0)  # for any further write
    check([w[:2] for w in writes(record)] == [(888, 0), (888, 4)],
          f"Tab, Space wrote {[w[:2] for w in writes(record)][1:]}, not once (888, 4)")

    def lit():
        return grab() is not None and Image(shot).pixel(*LEFT_LAMP) == (255, 0, 0)
    wait_for("the left lamp to show red", lit, interval=0.2)
    shutil.copy(shot, os.path.join(artifacts, "velmora-wayland-lit.png"))

    # A resize, as through sway's command, gives the window a larger frame,
    # but the program keeps its surface at its one size.
    sway.run("swaymsg", f'[app_id="{APP_ID}"] resize set 400 300')
    frame = wait_for("the frame of the new size", lambda: [
        w for w in sway.windows() if w.get("pid") == app.pid and w["rect"]["width"] == 400])[0]
    time.sleep(0.5)  # for the program's answer to the new size
    frame = [w for w in sway.windows() if w.get("pid") == app.pid][0]
    size = (frame["geometry"]["width"], frame["geometry"]["height"])
    check(size == (CLIENT_W, CLIENT_H), f"resized to {size[0]}x{size[1]}")

    # The compositor's close: the program ends and writes nothing more.
    sway.run("swaymsg", f'[app_id="{APP_ID}"] kill')
    try:
        status = app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("velmora did not end within 15 s of its window's close")
    check(status == 0, f"velmora ended with {status}")
    check(len(writes(record)) == 2, f"closing wrote {writes(record)[2:]}")


def main():
    binary, recording_dir, artifacts = sys.argv[1:4]
    under_ci = bool(os.environ.get("CI"))
    for tool in ("Xvfb", "xdotool", "xwd", "convert", "identify", "grim", "wtype", "swaymsg"):
        if not shutil.which(tool):
            print(f"FAIL {tool} is missing: run scripts/setup")
            return 1
    os.makedirs(artifacts, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="velmora-wayland-")
    session = Session(artifacts, scratch)
    try:
        os.chmod(scratch, 0o755)
        # The program and its library where the compositor's user may read them.
        program = os.path.join(scratch, "velmora")
        shutil.copy(binary, program)
        library = os.path.join(scratch, "recording")
        shutil.copytree(recording_dir, library)
        x11_image = x11_picture(session, program, library)
        wayland_session(session, scratch, program, library, artifacts, x11_image)
        print("PASS wayland")
        return 0
    except Skip as reason:
        if under_ci:
            print(f"FAIL (CI is set, so no skip): {reason}")
            return 1
        print(f"SKIP {reason}")
        return SKIPPED
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        print(f"FAIL {failure}")
        print_logs(scratch)
        return 1
    finally:
        session.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
