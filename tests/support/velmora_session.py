"""What the tests of the built program on a real X server share: an Xvfb of
their own, the program started there with the recording port library first
on the loader path, its window found, pressed and photographed, the writes
read back from the recording, the clipboard read as a pasting program
does, and the run of a test's sessions with their logs shown on failure.

Import it with bytecode off (sys.dont_write_bytecode), so that nothing is
left in the source tree.
"""

import ctypes
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

from checks import Failure, check, read_recording  # noqa: F401 (the tests take them from here)

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def window_facts():
    """The window's title and client size, from the header the window takes
    them from (window/window_facts.h)."""
    path = os.path.join(os.path.dirname(TESTS_DIR), "window", "window_facts.h")
    with open(path, encoding="utf-8") as header:
        text = header.read()
    title = re.search(r'kWindowTitle\[\] = "([^"]*)";', text)
    width = re.search(r"kClientWidth = (\d+);", text)
    height = re.search(r"kClientHeight = (\d+);", text)
    if not (title and width and height):
        raise RuntimeError(f"{path}: no kWindowTitle, kClientWidth and kClientHeight")
    return title.group(1), int(width.group(1)), int(height.group(1))


TITLE, CLIENT_W, CLIENT_H = window_facts()
SCREEN_W, SCREEN_H = 1280, 1024
# Longer than any double-click interval, so separate presses stay separate.
PAUSE = 0.6

# Window pixels (15 twips each) of the left lamp.
LEFT_LAMP = (40, 90)



def wait_for(what, predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def readable_sanitizer_files(env, folder):
    """The sanitizer build reads its suppression files, and its symbolizer
    the program's files, as the user it runs as; the tree may lie where an
    ordinary user cannot read (under /root). Such a user gets copies of the
    suppression files in `folder`, and no symbolizer: the suppressions name
    libraries, which the sanitizer knows without one."""
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name not in env:
            continue
        options = ["symbolize=0"] if name == "ASAN_OPTIONS" else []
        for k, option in enumerate(env[name].split(":")):
            key, _, value = option.partition("=")
            if key == "suppressions" and value:
                copy = os.path.join(folder, f"{name.lower()}-{k}.supp")
                shutil.copyfile(value, copy)
                os.chmod(copy, 0o644)
                option = f"suppressions={copy}"
            options.append(option)
        env[name] = ":".join(options)


def print_logs(folder):
    """Every program's standard error and log in `folder`, for a failure."""
    for log in sorted(os.listdir(folder)):
        if log.endswith((".stderr", ".log")):
            with open(os.path.join(folder, log)) as f:
                print(f"--- {log}\n{f.read()}")


class Session:
    """Child processes on one X display, ended by pid when done."""

    def __init__(self, artifacts, scratch):
        self.artifacts = artifacts
        self.scratch = scratch
        self.children = []
        self.display = None

    def spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kwargs)
        self.children.append(process)
        return process

    def start_x(self):
        # Another X server starting at the same moment can take the display
        # this one reported; then start again on the next free one.
        for _attempt in range(3):
            server = self.start_x_once()
            if self.x_answers():
                return
            self.end(server)
        check(False, f"Xvfb on {self.display} does not answer clients")

    def x_answers(self):
        for _ in range(20):
            done = subprocess.run(["xdpyinfo", "-display", self.display],
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
            if done.returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def start_x_once(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.scratch, "xvfb.log"), "a")
        server = self.spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        # Xvfb writes the number and its newline in two writes, and dies if
        # the second finds the pipe closed: read up to the newline.
        reported = b""
        deadline = time.monotonic() + 15
        while not reported.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            check(ready, "Xvfb did not report its display within 15 s")
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            reported += chunk
        os.close(read_end)
        number = reported.decode().strip()
        check(number.isdigit(), f"Xvfb reported no display number: {number!r}")
        self.display = f":{number}"
        return server

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        # The program reads $XDG_CONFIG_HOME/velmora/velmora.conf and the
        # machine's under XDG_CONFIG_DIRS: not the tester's, nor his machine's.
        env["XDG_CONFIG_HOME"] = os.path.join(self.scratch, "config")
        env["XDG_CONFIG_DIRS"] = os.path.join(self.scratch, "etc", "xdg")
        if "ASAN_OPTIONS" in env:
            supp = os.path.join(TESTS_DIR, "asan.supp")
            env["ASAN_OPTIONS"] += f":suppressions={supp}"
            # Without a session bus libdbus forks, from the toolkit's D-Bus
            # thread, to autolaunch one; a child forked while another thread
            # holds the sanitizer's allocator lock waits for it for good, and
            # the window never comes. A bus that is not there fails at once,
            # without the fork. A test that runs a bus of its own sets it.
            env.setdefault("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + os.path.join(self.scratch, "no-session-bus"))
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", **extra)
        return env

    def x(self, *argv, timeout=10):
        done = subprocess.run(list(argv), env=self.env(), capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        check(done.returncode == 0,
              f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def start_window_manager(self):
        """fluxbox, with a home of its own in the scratch folder, once it
        manages the screen."""
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(self.scratch, "fluxbox.log"), "w") as log:
            self.spawn(["fluxbox"], env=self.env(HOME=home), stdout=log, stderr=log)
        wait_for("fluxbox to manage the screen",
                 lambda: "window id" in subprocess.run(
                     ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                     capture_output=True, text=True, timeout=10).stdout)

    def find_window(self, title=TITLE):
        """The id of the window titled `title` on this display, or None."""
        found = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                               env=self.env(),
                               capture_output=True, text=True, timeout=10,
                               stdin=subprocess.DEVNULL)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def end(self, process, timeout=10):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=timeout)

    def close(self):
        for process in reversed(self.children):
            self.end(process)
        self.children.clear()


class Velmora:
    """The program under test, its window and the writes it made. `env` is
    added to the program's environment alone, as PORTIO_FAIL for a port that
    refuses every write. Another of the window programs is started with its
    window's `title`; `port` is what the port holds before it starts, as
    (address, byte) lines of the record, which the writes then include."""

    def __init__(self, session, binary, recording_dir, name, args=(), title=TITLE, port=(),
                 **env):
        self.session = session
        self.title = title
        self.record = os.path.join(session.scratch, f"{name}.writes")
        self.stderr_path = os.path.join(session.scratch, f"{name}.stderr")
        if port:
            with open(self.record, "w") as f:
                f.writelines(f"{address} {byte} 0\n" for address, byte in port)
        with open(self.stderr_path, "w") as err:
            self.process = session.spawn(
                [binary, *args],
                env=session.env(LD_LIBRARY_PATH=recording_dir, PORTIO_RECORD=self.record, **env),
                stdout=err, stderr=err)
        self.window = wait_for(f"the window {title!r}", self.find_window)
        wait_for("the window to be viewable", lambda: self.info().get("Map State") == "IsViewable")

    def find_window(self):
        check(self.process.poll() is None,
              f"{os.path.basename(self.process.args[0])} ended early "
              f"({self.process.returncode}): {self.stderr()}")
        return self.session.find_window(self.title)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def writes(self):
        return read_recording(self.record)

    def info(self):
        text = self.session.x("xwininfo", "-id", self.window)
        return {k.strip(): v.strip() for k, v in re.findall(r"^\s*([^:\n]+):\s*(.*)$", text, re.M)}

    def prop(self, name):
        return self.session.x("xprop", "-id", self.window, name)

    def press(self, at, button=1, repeat=1, keys=(), writes=False):
        """Presses at window pixels `at`, holding `keys` down, and returns the
        writes that followed. With `writes`, waits for the first of them."""
        before = len(self.writes())
        argv = ["xdotool", "mousemove", "--window", self.window, str(at[0]), str(at[1])]
        for key in keys:
            argv += ["keydown", key]
        argv += ["click", "--repeat", str(repeat), "--delay", "80", str(button)]
        for key in reversed(keys):
            argv += ["keyup", key]
        self.session.x(*argv)
        if writes:
            wait_for(f"a write after the press at {at}", lambda: len(self.writes()) > before)
        time.sleep(PAUSE)  # for any further write, and so no double-click follows
        return self.writes()[before:]

    def expect_write(self, at, write, **kwargs):
        got = self.press(at, writes=True, **kwargs)
        check(got == [write], f"press at {at} {kwargs}: expected the write {write}, got {got}")

    def expect_no_write(self, at, **kwargs):
        got = self.press(at, **kwargs)
        check(got == [], f"press at {at} {kwargs}: expected no write, got {got}")

    def screenshot(self, name, root_crop=None, crop=None):
        """The window, or the root window cut to `root_crop`, or the window
        cut to `crop` (WxH+X+Y in either case)."""
        path = os.path.join(self.session.artifacts, name)
        target = ["-root"] if root_crop else ["-id", self.window]
        xwd = subprocess.run(["xwd", "-silent", *target], env=self.session.env(),
                             capture_output=True, timeout=20, stdin=subprocess.DEVNULL)
        check(xwd.returncode == 0, f"xwd failed: {xwd.stderr.decode().strip()}")
        cut = root_crop or crop
        crop = ["-crop", cut, "+repage"] if cut else []
        subprocess.run(["convert", "xwd:-", *crop, path], input=xwd.stdout, check=True,
                       timeout=30)
        return path

    def expect_colours(self, name, colours):
        """Screenshots the window as `name` until each point shows its colour."""
        def shows():
            shot = self.screenshot(name)
            return all(pixel(shot, at) == colour for at, colour in colours.items())
        try:
            wait_for(f"the colours {colours}", shows, timeout=10, interval=0.3)
        except Failure:
            shot = os.path.join(self.session.artifacts, name)
            raise Failure(f"{name} shows { {at: pixel(shot, at) for at in colours} }, "
                          f"not {colours}")

    def wait_exit(self, timeout=15):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"velmora did not end within {timeout} s of closing its window")

    def close(self):
        """Closes the window as a window manager's close box does; the
        program ends with status 0 and writes nothing on the way."""
        before = self.writes()
        send_delete_window(self.session.display, self.window)
        status = self.wait_exit()
        check(status == 0, f"velmora ended with {status}: {self.stderr()}")
        check(self.writes() == before, f"closing wrote {self.writes()[len(before):]}")


def pixel(path, at):
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{at[0]},{at[1]}}}.r+0.5)],"
                          f"%[fx:int(255*p{{{at[0]},{at[1]}}}.g+0.5)],"
                          f"%[fx:int(255*p{{{at[0]},{at[1]}}}.b+0.5)]", "info:"],
                         capture_output=True, text=True, check=True, timeout=30)
    return tuple(int(v) for v in out.stdout.split(","))


def send_delete_window(display, window):
    """What a window manager's close box does: WM_DELETE_WINDOW to the client."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    check(dpy, f"cannot open display {display}")
    try:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        check(x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event)) != 0,
              "XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def read_clipboard(display, timeout=5.0):
    """The text of the CLIPBOARD selection on `display` as its owner hands it
    over (UTF8_STRING), as a program that pastes asks for it; None when
    nobody owns it or it is not handed over within `timeout` seconds."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class XSelectionEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                    ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                    ("time", ctypes.c_ulong)]

    class XEvent(ctypes.Union):
        _fields_ = [("xselection", XSelectionEvent), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    check(dpy, f"cannot open display {display}")
    window = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
    try:
        into = x11.XInternAtom(dpy, b"VELMORA_PASTE", 0)
        x11.XConvertSelection(dpy, x11.XInternAtom(dpy, b"CLIPBOARD", 0),
                              x11.XInternAtom(dpy, b"UTF8_STRING", 0), into, window, 0)
        x11.XFlush(dpy)
        deadline = time.monotonic() + timeout
        event = XEvent()
        while time.monotonic() < deadline:
            if not x11.XPending(dpy):
                time.sleep(0.02)
                continue
            x11.XNextEvent(dpy, ctypes.byref(event))
            if event.xselection.type != 31:  # SelectionNotify
                continue
            if event.xselection.property == 0:
                return None
            kind, size, count, after = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                        ctypes.c_ulong())
            data = ctypes.c_void_p()
            x11.XGetWindowProperty(dpy, window, into, 0, 1 << 22, 1, 0, ctypes.byref(kind),
                                   ctypes.byref(size), ctypes.byref(count),
                                   ctypes.byref(after), ctypes.byref(data))
            if not data.value:
                return None
            text = ctypes.string_at(data.value, count.value).decode()
            x11.XFree(data)
            return text
        return None
    finally:
        x11.XDestroyWindow(dpy, window)
        x11.XCloseDisplay(dpy)


def run_sessions(prefix, artifacts, tools, sessions, errors=()):
    """Runs each (name, run) of `sessions` on an X server of its own, as
    run(session); prints PASS or FAIL for each, and on the first failure
    every log and the program's standard error, then stops. Returns the
    exit status. `errors` are further exceptions that count as a failure."""
    for tool in ("Xvfb", "xdotool", *tools):
        check(shutil.which(tool), f"{tool} is missing: run scripts/setup")
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=prefix) as scratch:
        for name, run in sessions:
            session = Session(artifacts, scratch)
            try:
                session.start_x()
                run(session)
                print(f"PASS {name}")
            except (Failure, subprocess.SubprocessError, OSError, *errors) as failure:
                print(f"FAIL {name}: {failure}")
                print_logs(scratch)
                return 1
            finally:
                session.close()
    return 0
