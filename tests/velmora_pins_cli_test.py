#!/usr/bin/env python3
"""The built velmora-pins as a user starts it from a shell: its command line,
the port words, the no-display line, and on Qt's offscreen platform that it
reads the port while shown and writes nothing at start or close. The
recording port library (every write to PORTIO_RECORD, every read to
PORTIO_READS) first on the loader path.

usage: velmora_pins_cli_test.py VELMORA_PINS RECORDING_DIR KERNEL_BASES_DIR VERSION
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import Failure, check, environment_without, messages, read_recording  # noqa: E402

PROGRAM = "velmora-pins"
FORMS = ("a port is lpt1, lpt2 or lpt3 (as the window has them), a hexadecimal address (378, "
         "0xDC00), or parportN or /dev/parportN")

# The port words that need the library: (arguments, velmora.conf or None,
# "kernel" for the library that knows parport0 at DC00 and parport2 at E800,
# the line after "velmora-pins: ").
BAD_PORTS = [
    (["-p", "lpt4"], None, None, f'-p "lpt4": no port form; {FORMS}'),
    (["--port=/dev/lp0"], None, None, f'-p "/dev/lp0": no port form; {FORMS}'),
    (["-p", "12g"], None, None,
     '-p "12g": not a hexadecimal number; a base address is hexadecimal, 1 to FFFF, as dc00 or '
     '0xDC00'),
    (["-p", "parport3"], None, "kernel",
     '-p "parport3": the kernel has no parport3; it has parport0 at DC00 and parport2 at E800'),
    (["-p", "lpt2"], "[ports]\nlpt2 = 12g\n", None,
     '~/config/velmora/velmora.conf:2: [ports] lpt2 = "12g": not a hexadecimal number; a base '
     'address is hexadecimal, 1 to '
     'FFFF, as dc00 or 0xDC00'),
]


class Program:
    def __init__(self, binary, recording, kernel_bases, scratch):
        self.binary = binary
        self.libraries = {None: recording, "kernel": kernel_bases}
        self.scratch = scratch

    def env(self, library=None, config=None, **extra):
        home = tempfile.mkdtemp(dir=self.scratch)
        conf = os.path.join(home, "config", "velmora", "velmora.conf")
        os.makedirs(os.path.dirname(conf))
        if config is not None:
            with open(conf, "w") as f:
                f.write(config)
        env = environment_without("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                  "PORTIO_RECORD", "PORTIO_READS", "PORTIO_FAIL",
                                  "PORTIO_SIMULATED")
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CONFIG_DIRS=os.path.join(home, "etc", "xdg"),
                   LD_LIBRARY_PATH=self.libraries[library],
                   PORTIO_RECORD=os.path.join(home, "writes"),
                   PORTIO_READS=os.path.join(home, "reads"))
        env.update(extra)
        env["CONF"] = conf  # not read by the program
        return env

    def run(self, env, *arguments):
        done = subprocess.run([self.binary, *arguments], env=env, capture_output=True,
                              timeout=60, stdin=subprocess.DEVNULL)
        return (done.returncode, done.stdout.decode("utf-8", "surrogateescape"),
                done.stderr.decode("utf-8", "surrogateescape"))


def untouched(env):
    return (read_recording(env["PORTIO_RECORD"]) == []
            and read_recording(env["PORTIO_READS"]) == [])


def test_usage_errors(program):
    """Each usage error: exit 2, one line, nothing on standard output, the
    port neither read nor written; with a display as without one."""
    cases = [(name, [a.decode("utf-8", "surrogateescape") for a in args], None, None, line)
             for name, line, args in messages(PROGRAM)]
    cases += [(" ".join(args), args, config, library, line)
              for args, config, library, line in BAD_PORTS]
    for name, arguments, config, library, line in cases:
        for display in ({}, {"QT_QPA_PLATFORM": "offscreen"}):
            env = program.env(library, config, **display)
            status, out, err = program.run(env, *arguments)
            expected = f"{PROGRAM}: {line}\n"
            check(status == 2, f"{name}: exit status {status}, not 2 ({err!r})")
            check(err == expected, f"{name}: said {err!r}, not {expected!r}")
            check(out == "", f"{name}: wrote {out!r} on standard output")
            check(untouched(env), f"{name}: the port was read or written")


def test_help_and_version(program, version):
    env = program.env()
    for arguments in (["--help"], ["-h"], ["-p", "378", "--help"], ["-h", "-x"]):
        status, out, err = program.run(env, *arguments)
        if arguments == ["-h", "-x"]:  # a bad option is bad, whatever else is given
            check(status == 2, f"{arguments}: exit status {status}")
            continue
        check(status == 0 and err == "", f"{arguments}: {status} {err!r}")
        check(out.startswith("Usage:\n  velmora-pins [-p PORT]\n"), f"{arguments}: {out!r}")
    for arguments in (["--version"], ["-v"], ["-V"]):
        status, out, err = program.run(env, *arguments)
        check((status, out, err) == (0, f"{PROGRAM} {version}\n", ""),
              f"{arguments}: {(status, out, err)!r}")
    check(untouched(env), "--help or --version touched the port")


def test_no_display(program):
    env = program.env()
    status, out, err = program.run(env)
    check(status == 1, f"no display: exit status {status}")
    check(err.startswith(f"{PROGRAM}: no display: ") and err.count("\n") == 1,
          f"no display: said {err!r}")
    check(untouched(env), "no display: the port was read or written")


def test_shown_offscreen(program):
    """Shown, it reads the port again and again, both registers; it writes
    nothing at start or at its end."""
    env = program.env(QT_QPA_PLATFORM="offscreen")
    with open(env["PORTIO_RECORD"], "w") as f:
        f.write("888 5 0\n")
    process = subprocess.Popen([program.binary, "-p", "0x378"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while len(read_recording(env["PORTIO_READS"])) < 20 and time.monotonic() < deadline:
            time.sleep(0.05)
        reads = read_recording(env["PORTIO_READS"])
        check(len(reads) >= 20, f"shown: {len(reads)} reads in 20 s")
        check({address for address, _ in reads} == {0x378, 0x379},
              f"shown: read {sorted({a for a, _ in reads})}")
    finally:
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=20)
    check(read_recording(env["PORTIO_RECORD"]) == [(888, 5)], "shown: wrote to the port")


def main():
    binary, recording, kernel_bases, version = sys.argv[1:5]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="velmora-pins-cli-") as scratch:
        program = Program(binary, recording, kernel_bases, scratch)
        for test in (lambda: test_usage_errors(program),
                     lambda: test_help_and_version(program, version),
                     lambda: test_no_display(program),
                     lambda: test_shown_offscreen(program)):
            try:
                test()
            except Failure as failure:
                failures += 1
                print(f"FAIL: {failure}")
    print("FAILED" if failures else "OK")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
