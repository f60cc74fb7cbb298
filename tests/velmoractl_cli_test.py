#!/usr/bin/env python3
"""The built velmoractl as a user meets it in a shell, with no display: the
recording port library (every write to PORTIO_RECORD, every read to
PORTIO_READS) or the simulated one (the port's bytes in PORTIO_SIMULATED)
first on the loader path.

usage: velmoractl_cli_test.py VELMORACTL VELMORA RECORDING_DIR SIMULATED_DIR REPORT_DIR
                              NO_CHANGE_DIR BARE_DIR KERNEL_BASES_DIR VERSION
"""

import json
import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The check and the environment every test of the built programs uses;
# imported without leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import Failure, check, environment_without, messages  # noqa: E402

LINES = ["d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "ack", "busy", "paperout", "select",
         "error"]

# The port forms that need the library (the usage errors, whatever the port,
# are the shared table's): (arguments, velmora.conf or None, the library, the
# line after "velmoractl: "). The library is the recording one unless named:
# "kernel" is it with the kernel's ports parport0 at DC00 and parport2 at
# E800, "simulated" knows no port.
BAD = [
    (["get", "-p", "lpt4"], None, None,
     '-p "lpt4": no port form; a port is lpt1, lpt2 or lpt3 (as the window has them), a '
     'hexadecimal address (378, 0xDC00), or parportN or /dev/parportN'),
    (["get", "-p", "12g"], None, None,
     '-p "12g": not a hexadecimal number; a base address is hexadecimal, 1 to FFFF, as dc00 or '
     '0xDC00'),
    (["set", "-p", "parport3", "d0=1"], None, "kernel",
     '-p "parport3": the kernel has no parport3; it has parport0 at DC00 and parport2 at E800'),
    (["get", "-p", "/dev/parport0"], None, "simulated",
     '-p "/dev/parport0": the kernel has no parport0; it has no parallel ports (no parport '
     'driver is loaded)'),
]


class Tool:
    def __init__(self, binary, scratch):
        self.binary = binary
        self.scratch = scratch

    def env(self, library, config=None, system_config=None, **extra):
        home = tempfile.mkdtemp(dir=self.scratch)
        conf = os.path.join(home, "config", "velmora", "velmora.conf")
        os.makedirs(os.path.dirname(conf))
        if config is not None:
            with open(conf, "wb" if isinstance(config, bytes) else "w") as f:
                f.write(config)
        # The machine's folders, for every user: never the real /etc/xdg.
        system = os.path.join(home, "etc", "xdg")
        if system_config is not None:
            os.makedirs(os.path.join(system, "velmora"))
            with open(os.path.join(system, "velmora", "velmora.conf"), "w") as f:
                f.write(system_config)
        env = environment_without("DISPLAY", "WAYLAND_DISPLAY", "PORTIO_RECORD", "PORTIO_READS",
                                  "PORTIO_FAIL", "PORTIO_SIMULATED")
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CONFIG_DIRS=system, LD_LIBRARY_PATH=library, PORTIO_RECORD=os.path.join(home, "writes"),
                   PORTIO_READS=os.path.join(home, "reads"),
                   PORTIO_SIMULATED=os.path.join(home, "port"))
        env.update(extra)
        env["CONF"] = conf  # not read by the program: where the test put the file
        return env

    def run(self, env, *arguments, timeout=30):
        done = subprocess.run([self.binary, *arguments], env=env, capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout, done.stderr

    def start(self, env, *arguments):
        return subprocess.Popen([self.binary, *arguments], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)


def records(path):
    """[(address, byte)] of a recording library's file, [] where there is none."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [(int(a), int(b)) for a, b, _ in (line.split() for line in f)]


def preset(env, address, byte):
    with open(env["PORTIO_RECORD"], "a") as f:
        f.write(f"{address} {byte} 0\n")


def usage_errors(tool, a):
    libraries = {None: a.recording, "kernel": a.kernel, "simulated": a.simulated}
    cases = [(arguments, config, library, line, " ".join(arguments) or "(no words)")
             for arguments, config, library, line in BAD]
    # Each usage error of the table the tests share: the port stays untouched.
    cases += [(arguments, None, None, line, name)
              for name, line, arguments in messages("velmoractl")]
    # Each bad velmora.conf of the table the tests share stops a set before
    # it writes; some name a port, which takes the library that knows the
    # kernel's.
    cases += [(["set", "d0=1"], text, "kernel", "FILE:" + line, f"velmora.conf {name!r}")
              for name, line, (text,) in messages("file")]
    for arguments, config, library, line, where in cases:
        env = tool.env(libraries[library], config)
        status, out, err = tool.run(env, *arguments)
        shown = "~" + env["CONF"][len(env["HOME"]):]
        expected = "velmoractl: " + line.replace("FILE", shown) + "\n"
        check((status, out, err) == (2, "", expected),
              f"{where}: status {status}, stdout {out!r}, stderr {err!r}, not {expected!r}")
        for name in ("PORTIO_RECORD", "PORTIO_READS"):
            check(not os.path.exists(env[name]), f"{where}: the port was touched ({name})")


def get(tool, a):
    env = tool.env(a.recording)
    preset(env, 0x378, 0b1000_1001)  # d0, d3, d7 high
    status, out, err = tool.run(env, "get")
    check(status == 0 and err == "", f"get: {status} {err!r}")
    # Status register 0 (nothing recorded at 0x379): BUSY's bit 0 is its pin high.
    expected = dict.fromkeys(LINES, 0)
    expected.update(d0=1, d3=1, d7=1, busy=1)
    check(out == " ".join(f"{n}={expected[n]}" for n in LINES) + "\n", f"get: {out!r}")
    check(sorted(records(env["PORTIO_READS"])) == [(0x378, 0x89), (0x379, 0)],
          f"get reads each register once: {records(env['PORTIO_READS'])}")

    preset(env, 0x379, 0b1101_1000)  # an idle printer: ack, select, error high, busy low
    os.remove(env["PORTIO_READS"])
    status, out, err = tool.run(env, "get", "busy", "d3", "ack", "d1")
    check((status, out) == (0, "busy=0 d3=1 ack=1 d1=0\n"), f"get in order: {status} {out!r} {err}")
    os.remove(env["PORTIO_READS"])
    status, out, err = tool.run(env, "get", "--json", "select", "paperout")
    check(status == 0, f"get --json: {status} {err}")
    check(json.loads(out) == {"port": "0x378", "lines": {"select": 1, "paperout": 0}}, out)
    check(records(env["PORTIO_READS"]) == [(0x379, 0xD8)], "only the status register read")

    status, out, err = tool.run(env, "get", "-p", "0xDC00", "--json")
    whole = json.loads(out)
    check(status == 0 and whole["port"] == "0xDC00" and list(whole["lines"]) == LINES, out)
    check(records(env["PORTIO_RECORD"])[-1] == (0x379, 0xD8), "get wrote")


def port_forms(tool, a):
    config = "[ports]\nlpt2 = e800\n"
    for port, address, library in (("lpt1", 0x378, a.recording), ("lpt2", 0xE800, a.recording),
                                   ("lpt3", 0x3BC, a.recording), ("dc00", 0xDC00, a.recording),
                                   ("parport2", 0xE800, a.kernel),
                                   ("/dev/parport0", 0xDC00, a.kernel)):
        env = tool.env(library, config)
        status, _, err = tool.run(env, "set", "-p", port, "d1=1")
        check(status == 0, f"-p {port}: {status} {err}")
        check(records(env["PORTIO_RECORD"]) == [(address, 2)], f"-p {port}: "
              f"{records(env['PORTIO_RECORD'])}")
    env = tool.env(a.recording, config)
    status, _, err = tool.run(env, "set", "d2=1")
    check(status == 0 and records(env["PORTIO_RECORD"]) == [(0x378, 4)], "lpt1 is the default")
    # A file for every user, under XDG_CONFIG_DIRS, sets what the user's does not.
    env = tool.env(a.recording, config, system_config="[Ports]\nLPT1 = d010\n")
    status, _, err = tool.run(env, "set", "d2=1")
    check(status == 0 and records(env["PORTIO_RECORD"]) == [(0xD010, 4)],
          f"lpt1 from the system's file: {status} {err} {records(env['PORTIO_RECORD'])}")


def set_lines(tool, a):
    env = tool.env(a.recording)
    steps = [(["d0=1", "d3=1"], 0x09), (["d3=0"], 0x01), (["d7=high", "d6=on"], 0xC1),
             (["d0=off", "d6=low"], 0x80), (["data=0xA5"], 0xA5), (["data=0"], 0),
             (["d5=1"], 0x20)]
    expected = []
    for words, byte in steps:
        status, out, err = tool.run(env, "set", *words)
        check((status, out, err) == (0, "", ""), f"set {words}: {status} {out!r} {err!r}")
        expected.append((0x378, byte))
        check(records(env["PORTIO_RECORD"]) == expected,
              f"set {words}: {records(env['PORTIO_RECORD'])}, not {expected}")
    # PortChange reads and writes as one: nothing else is read.
    check(not os.path.exists(env["PORTIO_READS"]), "set read the port besides PortChange")

    env = tool.env(a.recording, PORTIO_FAIL="Parallel port 0x378 (parport0) is busy.")
    status, out, err = tool.run(env, "set", "d0=1")
    check((status, out, err) == (1, "", "velmoractl: Parallel port 0x378 (parport0) is busy.\n"),
          f"a failing port: {status} {out!r} {err!r}")
    status, out, err = tool.run(env, "get")
    check((status, out, err) == (1, "", "velmoractl: Parallel port 0x378 (parport0) is busy.\n"),
          f"a failing read: {status} {out!r} {err!r}")

    # A library without PortChange: PortRead, then PortOut.
    env = tool.env(a.no_change)
    preset(env, 0x378, 0x10)
    status, _, err = tool.run(env, "set", "d1=1")
    check(status == 0 and records(env["PORTIO_RECORD"])[-1] == (0x378, 0x12),
          f"without PortChange: {status} {err} {records(env['PORTIO_RECORD'])}")
    check(records(env["PORTIO_READS"]) == [(0x378, 0x10)], "without PortChange: one read")
    # One with PortOut alone can still take a whole byte, and says why not a line.
    env = tool.env(a.bare)
    status, _, err = tool.run(env, "set", "data=0x5A")
    check(status == 0 and records(env["PORTIO_RECORD"]) == [(0x378, 0x5A)], f"bare: {err}")
    for words in (["d0=1"], ["--for", "100", "data=0x05"]):
        status, _, err = tool.run(env, "set", *words)
        check(status == 1 and "has no routine PortRead" in err and err.count("\n") == 1,
              f"bare {words}: {status} {err!r}")
    check(records(env["PORTIO_RECORD"]) == [(0x378, 0x5A)], "bare: written without a read")
    # Without PortChange a whole byte needs no read.
    env = tool.env(a.no_change)
    status, _, err = tool.run(env, "set", "data=0x33")
    check(status == 0 and records(env["PORTIO_RECORD"]) == [(0x378, 0x33)], f"no change: {err}")
    check(not os.path.exists(env["PORTIO_READS"]), "a whole byte was read first")


def concurrent_sets(tool, a):
    """Eight sets of different lines started together lose no bit: each is one
    PortChange, one step under the library's lock."""
    for turn in range(20):
        env = tool.env(a.recording)
        processes = [tool.start(env, "set", f"d{n}=1") for n in range(8)]
        for process in processes:
            process.communicate(timeout=30)
            check(process.returncode == 0, f"turn {turn}: status {process.returncode}")
        written = records(env["PORTIO_RECORD"])
        check(len(written) == 8 and written[-1] == (0x378, 0xFF), f"turn {turn}: {written}")


def pulses(tool, a):
    env = tool.env(a.recording)
    preset(env, 0x378, 0x01)
    begun = time.monotonic()
    status, _, err = tool.run(env, "set", "--for", "300", "d7=1", "d0=0")
    took = time.monotonic() - begun
    check(status == 0, f"--for: {status} {err}")
    check(took >= 0.3, f"--for 300 took {took:.3f} s")
    check(records(env["PORTIO_RECORD"])[1:] == [(0x378, 0x80), (0x378, 0x01)],
          f"--for: {records(env['PORTIO_RECORD'])}")

    # d0 is high already, so the pulse changes only d1: d0 is another
    # program's to clear meanwhile, and stays cleared.
    env = tool.env(a.recording)
    preset(env, 0x378, 0x01)
    process = tool.start(env, "set", "--for", "1500", "d0=1", "d1=1")
    deadline = time.monotonic() + 10
    while records(env["PORTIO_RECORD"])[1:] != [(0x378, 0x03)]:
        check(time.monotonic() < deadline and process.poll() is None, "--for did not set")
        time.sleep(0.01)
    status, _, err = tool.run(env, "set", "d0=0")
    check(status == 0, f"set d0=0 during a pulse: {status} {err}")
    process.communicate(timeout=10)
    check(process.returncode == 0 and
          records(env["PORTIO_RECORD"])[1:] == [(0x378, 0x03), (0x378, 0x02), (0x378, 0x00)],
          f"a line the pulse left as it was was put back: {records(env['PORTIO_RECORD'])}")

    for signum in (signal.SIGTERM, signal.SIGINT):
        env = tool.env(a.recording)
        preset(env, 0x378, 0x04)
        process = tool.start(env, "set", "--for", "20000", "d1=1")
        deadline = time.monotonic() + 10
        while records(env["PORTIO_RECORD"])[1:] != [(0x378, 0x06)]:
            check(time.monotonic() < deadline and process.poll() is None, "--for did not set")
            time.sleep(0.01)
        process.send_signal(signum)
        out, err = process.communicate(timeout=5)
        name = signal.Signals(signum).name
        check(process.returncode == 130, f"{name}: status {process.returncode}, {err!r}")
        check(records(env["PORTIO_RECORD"])[1:] == [(0x378, 0x06), (0x378, 0x04)],
              f"{name}: not written back: {records(env['PORTIO_RECORD'])}")


def append_port(env, address, byte):
    with open(env["PORTIO_SIMULATED"], "a") as f:
        f.write(f"{address:X} {byte:02X}\n")


def read_line(process, seconds=10):
    """One line of the process's output, which must come while it runs."""
    if not hasattr(process, "lines"):
        process.lines = queue.Queue()
        threading.Thread(target=lambda: [process.lines.put(line) for line in process.stdout],
                         daemon=True).start()
    try:
        return process.lines.get(timeout=seconds)
    except queue.Empty:
        raise Failure("no line came (is the output flushed line by line?)")


def watch(tool, a):
    env = tool.env(a.simulated)
    stamp = r"(\d+)\.(\d{9})"
    process = tool.start(env, "watch", "--count", "3", "ack", "busy", "d2")
    time.sleep(0.3)  # its starting state: nothing printed for it
    before = time.monotonic()
    append_port(env, 0x379, 0xC0)  # ack high, busy low
    first, second = read_line(process), read_line(process)
    after = time.monotonic()
    m1 = re.fullmatch(stamp + r" ack=1\n", first)
    m2 = re.fullmatch(stamp + r" busy=0\n", second)
    check(m1 and m2, f"watch: {first!r} {second!r}")
    check(m1.groups() == m2.groups(), "one read's changes have one time")
    seen = int(m1.group(1)) + int(m1.group(2)) / 1e9
    check(before - 0.01 <= seen <= after + 0.01, f"not the monotonic clock: {seen} vs {before}")
    subprocess.run([tool.binary, "set", "d2=1"], env=env, capture_output=True, check=True)
    third = read_line(process)
    check(re.fullmatch(stamp + r" d2=1\n", third), f"watch d2: {third!r}")
    process.wait(timeout=5)
    check(process.returncode == 0, f"--count 3: {process.returncode} {process.stderr.read()}")
    time.sleep(0.1)
    check(process.lines.empty(), "more than 3 lines")

    process = tool.start(env, "watch", "--json", "--interval", "20", "--count", "1")
    time.sleep(0.3)
    append_port(env, 0x379, 0x80)  # ack low again
    line = read_line(process)
    event = json.loads(line)
    check(set(event) == {"time", "line", "value"} and (event["line"], event["value"]) == ("ack", 0),
          f"watch --json: {line!r}")
    check(re.search(r'"time": \d+\.\d{9},', line), f"the time's nanoseconds: {line!r}")
    process.wait(timeout=5)
    check(process.returncode == 0, f"watch --json --count 1: {process.returncode}")

    for signum in (signal.SIGINT, signal.SIGTERM):
        process = tool.start(env, "watch")
        time.sleep(0.2)
        process.send_signal(signum)
        out, err = process.communicate(timeout=5)
        check((process.returncode, out) == (0, ""), f"watch ended by {signum}: "
              f"{process.returncode} {out!r} {err!r}")


def list_ports(tool, a):
    config = "[ports]\nlpt1 = d010\nlpt3 = e800\n"
    env = tool.env(a.report, config)
    status, out, err = tool.run(env, "list")
    check(status == 0 and err == "", f"list: {status} {err}")
    check(out.splitlines()[0] == "Fixture report for 3 addresses: 0xD010 0x278 0xE800", out)
    window = subprocess.run([a.velmora, "--list-ports"], env=env, capture_output=True, text=True,
                            timeout=30, stdin=subprocess.DEVNULL)
    check(window.stdout == out, f"list differs from velmora --list-ports:\n{out}\n{window.stdout}")
    check(not os.path.exists(env["PORTIO_RECORD"]), "list wrote")


def help_and_version(tool, a):
    env = tool.env(a.recording)
    status, out, err = tool.run(env, "--help")
    check(status == 0 and err == "" and out.startswith("Usage:\n  velmoractl get"), out)
    for word in ("watch", "--interval", "paperout", "lpt1", "parportN", "data=0xNN"):
        check(word in out, f"{word} not in the help")
    for spelling in ("--version", "-v", "-V"):
        check(tool.run(env, spelling) == (0, f"velmoractl {a.version}\n", ""), spelling)
    check(tool.run(env, "get", "d9", "--help")[0] == 0, "--help wins over a bad word")
    check(not os.path.exists(env["PORTIO_RECORD"]) and not os.path.exists(env["PORTIO_READS"]),
          "--help touched the port")


class Arguments:
    def __init__(self, argv):
        (self.velmoractl, self.velmora, self.recording, self.simulated, self.report,
         self.no_change, self.bare, self.kernel, self.version) = argv


def main():
    a = Arguments(sys.argv[1:10])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="velmoractl-") as scratch:
        tool = Tool(a.velmoractl, scratch)
        for test in (usage_errors, get, port_forms, set_lines, concurrent_sets, pulses, watch, list_ports,
                     help_and_version):
            try:
                test(tool, a)
                print(f"ok   {test.__name__}")
            except Failure as failure:
                failed += 1
                print(f"FAIL {test.__name__}: {failure}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
