"""What the Python package's tests share: the port's files of the stand-in
library first on the loader path, a configuration tree of their own, and the
ways to start a child interpreter or a built program.

The library is loaded once a process, so each ctest run of a file has one:
VELMORA_TEST_FLAVOUR names it (recording, simulated, no_change, kernel_bases).
"""

import os
import subprocess
import sys

import pytest

FLAVOUR = os.environ.get("VELMORA_TEST_FLAVOUR", "recording")
SOURCE = os.environ["VELMORA_TEST_SOURCE"]


def directory(name):
    """The folder of a built port library: recording, simulated, no_change,
    kernel_bases, report, bare, no_port_out, real."""
    return os.environ["VELMORA_TEST_" + name.upper()]


def program_env(extra=None):
    """The environment for a built program (velmoractl, velmora): in the
    sanitizer build without the interpreter's preload."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if "VELMORA_TEST_PROGRAM_ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] = env["VELMORA_TEST_PROGRAM_ASAN_OPTIONS"]
    env.update(extra or {})
    return env


def run_python(code, library, extra=None, **kwargs):
    """`code` in a child interpreter with the library `library` (a name for
    directory(), or a folder) first on the loader path."""
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = library if os.sep in library else directory(library)
    env.update(extra or {})
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=60, **kwargs)


class PortFiles:
    """The files of the stand-in library: what it wrote, what it read, and
    bytes the test puts at an address (as another program would, or the
    printer on the status lines)."""

    def __init__(self, folder):
        self.simulated = FLAVOUR == "simulated"
        self.record = folder / ("state" if self.simulated else "record")
        self.reads_file = folder / "reads"
        self.record.touch()
        self._own = set()  # the lines of the record that the test put there

    def _lines(self, path):
        if not path.exists():
            return []
        return [line.split() for line in path.read_text().splitlines()]

    def writes(self):
        """[(address, byte)] as the library wrote them."""
        base = 16 if self.simulated else 10
        return [(int(f[0], base), int(f[1], base)) for k, f in enumerate(self._lines(self.record))
                if k not in self._own]

    def stamps(self):
        """The monotonic ns of each write (recording libraries only)."""
        return [int(f[2]) for k, f in enumerate(self._lines(self.record)) if k not in self._own]

    def reads(self):
        """[address] of each read; None where the library keeps no account."""
        if self.simulated:
            return None
        return [int(f[0]) for f in self._lines(self.reads_file)]

    def put(self, address, byte):
        self._own.add(len(self._lines(self.record)))
        with open(self.record, "a") as f:
            f.write("%X %02X\n" % (address, byte) if self.simulated else
                    "%d %d 0\n" % (address, byte))

    def untouched(self):
        """Nothing written, nothing read (where that can be told)."""
        return self.writes() == [] and self.reads() in ([], None)


def configuration_env(root):
    """HOME and the XDG folders in `root`, so that no file of the machine's
    counts."""
    (root / "home").mkdir(exist_ok=True)
    return {"HOME": str(root / "home"), "XDG_CONFIG_DIRS": str(root / "no-such-folder")}


@pytest.fixture
def port_files(tmp_path, monkeypatch):
    files = PortFiles(tmp_path)
    monkeypatch.setenv("PORTIO_SIMULATED" if files.simulated else "PORTIO_RECORD",
                       str(files.record))
    monkeypatch.setenv("PORTIO_READS", str(files.reads_file))
    monkeypatch.delenv("PORTIO_FAIL", raising=False)
    monkeypatch.delenv("XDG_CONFIG_HOME", raising=False)
    for name, value in configuration_env(tmp_path).items():
        monkeypatch.setenv(name, value)
    return files
