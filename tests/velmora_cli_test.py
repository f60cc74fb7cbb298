#!/usr/bin/env python3
"""The built program's command line and configuration file, as a user meets
them, with no display at all: a bad option or value ends with status 2 and one
line on standard error before anything is written; --help, --version and
--list-ports answer without a window; a port the kernel names is found through
the port library (and the window, offscreen, clears the port found). The recording port library is first on
the loader path, so any write would land in its file.

usage: velmora_cli_test.py VELMORA RECORDING_LIBRARY_DIR REPORT_LIBRARY_DIR PORT_LIBRARY_DIR VERSION
                          KERNEL_BASES_LIBRARY_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# Shared with the other tests that run the program as another user;
# imported without leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from checks import Failure, check, environment_without, messages  # noqa: E402
from velmora_session import readable_sanitizer_files  # noqa: E402

FORM = "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00"
# The ports of the fixture library with PortBases.
KERNEL_HAS = "it has parport0 at DC00 and parport2 at E800"

# (name, arguments, velmora.conf's text or None, the error line; FILE is the
# file's path as the line shows it, the home as ~)
BAD = [
    ("file bad though the option wins", ["--lpt1", "dc00"], "[ports]\nlpt1 = zz\n",
     'FILE:2: [ports] lpt1 = "zz": not a hexadecimal number; ' + FORM),
]

# The same with the fixture library that names the kernel's ports.
BAD_PORT_NAMES = [
    ("no such port", ["--lpt2", "parport1"], None,
     '--lpt2 "parport1": the kernel has no parport1 at an I/O address that this program can '
     'reach; ' + KERNEL_HAS),
    ("no such device", ["--lpt1", "/dev/parport7"], None,
     '--lpt1 "/dev/parport7": the kernel has no parport7; ' + KERNEL_HAS),
    ("no such port in the file", [], "[ports]\nlpt3 = parport3\n",
     'FILE:2: [ports] lpt3 = "parport3": the kernel has no parport3; ' + KERNEL_HAS),
]


class Run:
    """One start of the program in a home of its own, without a display."""

    def __init__(self, scratch, binary, library_dir, arguments, config=None, config_is_dir=False,
                 as_user=(), system_config=None):
        self.home = tempfile.mkdtemp(dir=scratch)
        os.chmod(self.home, 0o755)
        self.file = os.path.join(self.home, "config", "velmora", "velmora.conf")
        self.shown_file = "~/config/velmora/velmora.conf"
        os.makedirs(os.path.dirname(self.file))
        if config_is_dir:
            os.makedirs(self.file)
        elif config is not None:
            with open(self.file, "wb" if isinstance(config, bytes) else "w") as f:
                f.write(config)
        # The machine's folders, for every user: never the real /etc/xdg.
        system = os.path.join(self.home, "etc", "xdg")
        if system_config is not None:
            os.makedirs(os.path.join(system, "velmora"))
            with open(os.path.join(system, "velmora", "velmora.conf"), "w") as f:
                f.write(system_config)
        self.record = os.path.join(self.home, "writes")
        env = environment_without("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                  HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                                  XDG_CONFIG_DIRS=system, PORTIO_RECORD=self.record)
        if library_dir:
            env["LD_LIBRARY_PATH"] = library_dir
        else:
            env.pop("LD_LIBRARY_PATH", None)
        done = subprocess.run([*as_user, binary, *arguments], env=env, capture_output=True, text=True,
                              timeout=30, stdin=subprocess.DEVNULL)
        self.status, self.out, self.err = done.returncode, done.stdout, done.stderr

    def wrote(self):
        return os.path.exists(self.record)

    def expect(self, status, out=None, err=None):
        check(self.status == status, f"status {self.status}, not {status}; stderr {self.err!r}")
        if out is not None:
            check(self.out == out, f"stdout {self.out!r}, not {out!r}")
        if err is not None:
            check(self.err == err, f"stderr {self.err!r}, not {err!r}")
        if self.wrote():
            with open(self.record) as f:
                raise Failure(f"wrote to a port: {f.read()!r}")


def bad_values(scratch, binary, recording, _report, _version, kernel_bases):
    # Each bad command line and velmora.conf of the table the tests share
    # (the file's line after its name); some name a port, which takes the
    # library that knows the kernel's.
    shared = [(name, arguments, None, line) for name, line, arguments in messages("velmora")]
    shared += [(name, [], text, "FILE:" + line) for name, line, (text,) in messages("file")]
    for library, cases in ((recording, BAD), (kernel_bases, BAD_PORT_NAMES + shared)):
        for name, arguments, config, line in cases:
            run = Run(scratch, binary, library, arguments, config)
            try:
                run.expect(2, out="", err="velmora: " + line.replace("FILE", run.shown_file) + "\n")
            except Failure as failure:
                raise Failure(f"{name}: {failure}")
    # A library without PortBases cannot name the kernel's ports.
    run = Run(scratch, binary, recording, ["--lpt1", "parport0"])
    run.expect(2, out="")
    check(run.err.startswith('velmora: --lpt1 "parport0": The port library ') and
          run.err.endswith(" has no routine PortBases, so it cannot say at which addresses the "
                           "kernel's parallel ports are.\n"), run.err)
    run = Run(scratch, binary, recording, [], config_is_dir=True)
    run.expect(2, out="")
    check(run.err.startswith(f"velmora: {run.shown_file}: cannot read the file: "), run.err)
    check(run.err.count("\n") == 1, f"more than one line: {run.err!r}")


def unreadable_files(scratch, binary, recording, _report, _version):
    """As an ordinary user: a file he may not read, or in a folder he may not
    look into, is an error, not a missing file."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("SKIP unreadable files: needs root and setpriv to become an ordinary user")
        return
    nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    for what, mode_of in (("file", "file"), ("folder", "folder")):
        run_dir = tempfile.mkdtemp(dir=scratch)
        os.chmod(run_dir, 0o755)
        config = os.path.join(run_dir, "velmora")
        os.makedirs(config)
        os.chmod(config, 0o755)
        file = os.path.join(config, "velmora.conf")
        with open(file, "w") as f:
            f.write("[ports]\nlpt1 = dc00\n")
        os.chmod(file if mode_of == "file" else config, 0o000 if mode_of == "file" else 0o700)
        record = os.path.join(run_dir, "writes")
        env = environment_without("DISPLAY", "QT_QPA_PLATFORM", XDG_CONFIG_HOME=run_dir,
                                  HOME=run_dir, LD_LIBRARY_PATH=recording, PORTIO_RECORD=record)
        readable_sanitizer_files(env, run_dir)
        done = subprocess.run([*nobody, binary, "--list-ports"], env=env, capture_output=True,
                              text=True, timeout=30, stdin=subprocess.DEVNULL)
        # The line shows the file with the home as ~.
        expected = "velmora: ~/velmora/velmora.conf: cannot read the file: Permission denied\n"
        check((done.returncode, done.stdout, done.stderr) == (2, "", expected),
              f"unreadable {what}: status {done.returncode}, stdout {done.stdout!r}, "
              f"stderr {done.stderr!r}")
        check(not os.path.exists(record), f"unreadable {what}: wrote to a port")


def help_and_version(scratch, binary, recording, _report, version):
    run = Run(scratch, binary, recording, ["--help"])
    run.expect(0, err="")
    check(run.out.startswith("Usage: velmora [options]\n"), run.out)
    for word in ("--lpt1 <ADDRESS>", "--list-ports", run.file, "[ports]"):
        check(word in run.out, f"{word} is not in the help: {run.out}")
    Run(scratch, binary, recording, ["--version"]).expect(0, out=f"velmora {version}\n", err="")


def list_ports(scratch, binary, recording, report, _version, own_library):
    # The option wins over the file, the file over the default; the library
    # on the loader path is asked about exactly those three.
    run = Run(scratch, binary, report, ["--list-ports", "--lpt1", "dc00"],
              "[ports]\nlpt1 = d010\nlpt3 = e800\n")
    run.expect(0, err="")
    first = run.out.splitlines()[0] if run.out else ""
    check(first == "Fixture report for 3 addresses: 0xDC00 0x278 0xE800", run.out)

    # A file for every user, under XDG_CONFIG_DIRS, sets what the user's does not.
    run = Run(scratch, binary, report, ["--list-ports"], "[ports]\nlpt3 = e800\n",
              system_config="[Ports]\nLPT1 = d010\nlpt3 = 1\n")
    run.expect(0, err="")
    first = run.out.splitlines()[0] if run.out else ""
    check(first == "Fixture report for 3 addresses: 0xD010 0x278 0xE800", run.out)

    run = Run(scratch, binary, recording, ["--list-ports"])
    run.expect(0, err="")
    check(run.out.endswith(
        "/recording/libportio.so has no routine PortReport, so it cannot say which parallel "
        "ports this machine has.\n"), run.out)

    # The program's own library, found through its run path; in a sanitizer
    # build the loader searches libasan's run path instead, so name it.
    sanitized = b"libasan" in subprocess.run(["readelf", "-d", binary], capture_output=True,
                                             check=True).stdout
    run = Run(scratch, binary, own_library if sanitized else None, ["--list-ports"])
    check(run.status == 0, f"status {run.status}: {run.err}")
    check(run.out.strip() and run.err == "", f"stdout {run.out!r}, stderr {run.err!r}")
    print(run.out, end="")


def forgiving_forms(scratch, binary, _recording, _report, _version, kernel_bases):
    """Comments of both kinds, a byte-order mark, Windows line ends, spaces
    round the = and the kernel's port names: the report is asked about the
    addresses they stand for."""
    files = [
        ("comments", "# my card\n; PCI\n[ports]\n  # first port\nlpt1 = dc00 ; parport0\n",
         [], "0xDC00 0x278 0x3BC"),
        ("byte-order mark and CRLF", "\ufeff[ports]\r\nlpt2=d010\r\n\tlpt3\t=\t\"e800\"\r\n", [],
         "0x378 0xD010 0xE800"),
        ("port names", "[ports]\nlpt1 = /dev/parport2\n", ["--lpt3", "parport0"],
         "0xE800 0x278 0xDC00"),
    ]
    for name, config, arguments, addresses in files:
        run = Run(scratch, binary, kernel_bases, ["--list-ports", *arguments], config)
        try:
            run.expect(0, err="")
            first = run.out.splitlines()[0] if run.out else ""
            check(first == "Fixture report for 3 addresses: " + addresses, run.out)
        except Failure as failure:
            raise Failure(f"{name}: {failure}")


def window_at_a_port_name(scratch, binary, _recording, _report, _version, kernel_bases):
    """The window started with --lpt1 parport0 clears the port the kernel
    has there: the start-up write goes to 0xDC00."""
    home = tempfile.mkdtemp(dir=scratch)
    record = os.path.join(home, "writes")
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    env = environment_without("DISPLAY", "WAYLAND_DISPLAY", HOME=home,
                              XDG_CONFIG_HOME=os.path.join(home, "config"), PORTIO_RECORD=record,
                              LD_LIBRARY_PATH=kernel_bases, QT_QPA_PLATFORM="offscreen",
                              XDG_RUNTIME_DIR=runtime)
    program = subprocess.Popen([binary, "--lpt1", "parport0"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and program.poll() is None:
            if os.path.exists(record) and os.path.getsize(record) > 0:
                break
            time.sleep(0.05)
        check(program.poll() is None, f"the window ended with status {program.returncode}")
        with open(record) as f:
            writes = [line.split()[:2] for line in f]
        check(writes == [[str(0xDC00), "0"]], f"writes {writes}, not one 0 to 0xDC00 (56320)")
    finally:
        program.terminate()
        _, err = program.communicate(timeout=30)
    check(err == "", f"stderr {err!r}")


def main():
    binary, recording, report, own_library, version, kernel_bases = sys.argv[1:7]
    with tempfile.TemporaryDirectory(prefix="velmora-cli-") as scratch:
        os.chmod(scratch, 0o755)  # an ordinary user's run reaches its files
        failed = False
        for name, test in (("bad values", lambda *a: bad_values(*a, kernel_bases)),
                           ("unreadable files", unreadable_files),
                           ("help and version", help_and_version),
                           ("list ports", lambda *a: list_ports(*a, own_library)),
                           ("forgiving forms", lambda *a: forgiving_forms(*a, kernel_bases)),
                           ("window at a port name",
                            lambda *a: window_at_a_port_name(*a, kernel_bases))):
            try:
                test(scratch, binary, recording, report, version)
                print(f"PASS {name}")
            except (Failure, subprocess.SubprocessError, OSError) as failure:
                print(f"FAIL {name}: {failure}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
