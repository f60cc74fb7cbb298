"""velmora.conf as the package reads it, and the port forms, against the
built velmoractl on the same trees and words: the same address, or the same
error line. Run with the recording library that also names the kernel's
ports (parport0 at DC00, parport2 at E800)."""

import os
import subprocess
import sys

import pytest

import velmora
from velmora import _config
from conftest import configuration_env, directory, program_env

# The table of error lines the C++ and Python tests share; imported without
# leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from checks import messages  # noqa: E402

FORM = "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00"
USER = "home/.config/velmora/velmora.conf"

# (name, {file below the tree: text}, environment ({} for HOME alone; ROOT
# stands for the tree), the addresses of lpt1-3 or the error line (~ is the
# home, ROOT the tree), what of the new lookup it needs).
CASES = [
    ("no file", {}, {}, [0x378, 0x278, 0x3BC], ()),
    ("the user's file", {USER: "[ports]\nlpt1 = dc00\n"}, {}, [0xDC00, 0x278, 0x3BC], ()),
    ("an absolute XDG_CONFIG_HOME", {"xdg/velmora/velmora.conf": "[ports]\nlpt2=e800",
                                     USER: "[ports]\nlpt2 = 1\n"},
     {"XDG_CONFIG_HOME": "ROOT/xdg/"}, [0x378, 0xE800, 0x3BC], ()),
    ("a relative XDG_CONFIG_HOME", {"xdg/velmora/velmora.conf": "[ports]\nlpt2=e800",
                                    USER: "[ports]\nlpt2 = 1\n"},
     {"XDG_CONFIG_HOME": "xdg"}, [0x378, 1, 0x3BC], ()),
    ("comments, quotes, a byte-order mark, Windows line ends",
     {USER: "\ufeff# lab 3\r\n[ ports ]  ; the only one\r\nlpt3 = \"0xD010\" # PCIe\r\n\r\n"},
     {}, [0x378, 0x278, 0xD010], ()),
    ("the kernel's ports", {USER: "[ports]\nlpt1 = /dev/parport2\nlpt2 = parport0\n"}, {},
     [0xE800, 0xDC00, 0x3BC], ()),
    ("a folder for a file", {USER + "/x": ""}, {},
     "~/.config/velmora/velmora.conf: cannot read the file: Is a directory", ()),
    ("keys and sections in any case", {USER: "[Ports]\nLPT1 = dc00\nLpt3 = e800\n"}, {},
     [0xDC00, 0x278, 0xE800], ("case",)),
    ("a key twice in two cases", {USER: "[ports]\nlpt1 = dc00\nLPT1 = e800\n"}, {},
     "~/.config/velmora/velmora.conf:3: [ports] LPT1: given twice, first on line 2", ("case",)),
    ("an error shows the section and key as written", {USER: "[PORTS]\nLpt2 = 12g\n"}, {},
     '~/.config/velmora/velmora.conf:2: [PORTS] Lpt2 = "12g": not a hexadecimal number; ' + FORM,
     ("case",)),
    ("the system's file", {"sys1/velmora/velmora.conf": "[ports]\nlpt2 = e800\n"},
     {"XDG_CONFIG_DIRS": "ROOT/sys1"}, [0x378, 0xE800, 0x3BC], ("dirs",)),
    ("the user's file wins key by key",
     {USER: "[ports]\nlpt1 = dc00\n", "sys1/velmora/velmora.conf": "[ports]\nlpt1 = 1\nlpt2 = 2"},
     {"XDG_CONFIG_DIRS": "ROOT/sys1"}, [0xDC00, 2, 0x3BC], ("dirs",)),
    ("several system folders, the first wins; relative and empty ones are skipped",
     {"sys1/velmora/velmora.conf": "[ports]\nlpt1 = 11\n",
      "sys2/velmora/velmora.conf": "[ports]\nlpt1 = 21\nlpt3 = 23\n",
      "velmora/velmora.conf": "[ports]\nlpt2 = zz\n"},
     {"XDG_CONFIG_DIRS": "ROOT/sys1/:sys1::.:ROOT/sys2:ROOT/sys1"}, [0x11, 0x278, 0x23],
     ("dirs",)),
    ("an error in the system's file names it",
     {USER: "[ports]\nlpt1 = dc00\n", "sys1/velmora/velmora.conf": "[ports]\nlpt2 = e800\n",
      "sys2/velmora/velmora.conf": "\n[ports]\nlpt2 = 0\n"},
     {"XDG_CONFIG_DIRS": "ROOT/sys1:ROOT/sys2"},
     'ROOT/sys2/velmora/velmora.conf:3: [ports] lpt2 = "0": 0 is no port address; ' + FORM,
     ("dirs",)),
    ("the user's error comes first", {USER: "[ports]\nlpt1 = zz\n",
                                      "sys1/velmora/velmora.conf": "[nope]\n"},
     {"XDG_CONFIG_DIRS": "ROOT/sys1"},
     '~/.config/velmora/velmora.conf:2: [ports] lpt1 = "zz": not a hexadecimal number; ' + FORM,
     ("dirs",)),
]
# Each bad velmora.conf of the shared table, as the user's file.
CASES += [("table: " + name, {USER: text}, {}, "~/.config/velmora/velmora.conf:" + line, ())
          for name, line, (text,) in messages("file")]


def make_tree(root, files, env):
    """The tree's files and its environment, with ROOT replaced."""
    for path, text in files.items():
        target = root / path
        if path.endswith("/x"):
            target.parent.mkdir(parents=True)
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(text, bytes):
            target.write_bytes(text)
        else:
            target.write_text(text)
    full = configuration_env(root)
    full.update({k: v.replace("ROOT", str(root)) for k, v in env.items()})
    return full


def python_answer(env, monkeypatch):
    for name in ("XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    try:
        return [velmora.Port("lpt%d" % n).address for n in (1, 2, 3)]
    except ValueError as error:
        return str(error)


def velmoractl(args, env, tmp_path):
    """What velmoractl makes of `args` (with get d0): the address it read, or
    its error line without the program's name."""
    reads = tmp_path / "velmoractl-reads"
    reads.unlink(missing_ok=True)
    full = program_env({"LD_LIBRARY_PATH": directory("kernel_bases"), "PORTIO_READS": str(reads),
                        "PORTIO_RECORD": str(tmp_path / "velmoractl-record")})
    for name in ("XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "PORTIO_FAIL"):
        full.pop(name, None)
    full.update(env)
    done = subprocess.run([os.environ["VELMORA_TEST_VELMORACTL"], *args, "get", "d0"], env=full,
                          capture_output=True, timeout=60)
    if done.returncode == 0:
        return int(reads.read_text().split()[0])
    assert done.returncode == 2, done.stderr
    line = os.fsdecode(done.stderr)
    assert line.startswith("velmoractl: ") and line.endswith("\n") and line.count("\n") == 1
    return line[len("velmoractl: "):-1]


def velmoractl_lookup(env, tmp_path):
    answers = [velmoractl(["-p", "lpt%d" % n], env, tmp_path) for n in (1, 2, 3)]
    return next((a for a in answers if isinstance(a, str)), answers)


@pytest.fixture(scope="module")
def velmoractl_has(tmp_path_factory):
    """Which parts of the XDG lookup the built velmoractl has."""
    has = set()
    for need, files, env in [
            ("dirs", {"sys/velmora/velmora.conf": "[ports]\nlpt1 = 2f0\n"},
             {"XDG_CONFIG_DIRS": "ROOT/sys"}),
            ("case", {USER: "[Ports]\nLPT1 = 2f0\n"}, {})]:
        root = tmp_path_factory.mktemp("probe")
        if velmoractl(["-p", "lpt1"], make_tree(root, files, env), root) == 0x2F0:
            has.add(need)
    return has


@pytest.mark.parametrize("name,files,env,expected,needs", CASES, ids=[c[0] for c in CASES])
def test_the_package_reads_the_configuration(tmp_path, monkeypatch, name, files, env, expected,
                                              needs):
    full = make_tree(tmp_path, files, env)
    if isinstance(expected, str):
        expected = expected.replace("ROOT", str(tmp_path))
    assert python_answer(full, monkeypatch) == expected


@pytest.mark.parametrize("name,files,env,expected,needs", CASES, ids=[c[0] for c in CASES])
def test_velmoractl_reads_the_configuration_alike(tmp_path, monkeypatch, velmoractl_has, name,
                                                  files, env, expected, needs):
    missing = set(needs) - velmoractl_has
    if missing:
        pytest.skip("the built velmoractl lacks the configuration lookup's " +
                    " and ".join(sorted(missing)) + " (it lands with the new lookup)")
    full = make_tree(tmp_path, files, env)
    assert velmoractl_lookup(full, tmp_path) == python_answer(full, monkeypatch)


# Words of -p: both must give the same address or the same line.
FORMS = ["lpt2", "LPT3", "dc00", "0XDC00", "ffff", "parport0", "/dev/parport2", "parport1",
         "parport3", "parport01", "/dev/parport", "12g", "", "0x", "0", "10000", "56320", "lpt4",
         "3\x017", "\u00e9\u0085", "a\udcffb", "/dev/lpt1"]


@pytest.mark.parametrize("word", FORMS, ids=[repr(w) for w in FORMS])
def test_a_port_form_means_what_it_means_to_velmoractl(tmp_path, monkeypatch, word):
    env = configuration_env(tmp_path)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    try:
        ours = velmora.Port(word).address
    except ValueError as error:
        ours = str(error)
    assert velmoractl(["-p", word], env, tmp_path) == ours


def test_the_kernels_ports_and_the_report_are_the_librarys(tmp_path, monkeypatch):
    env = configuration_env(tmp_path)
    conf = tmp_path / USER
    conf.parent.mkdir(parents=True)
    conf.write_text("[ports]\nlpt2 = parport2\n")
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    assert velmora.bases() == {0: 0xDC00, 2: 0xE800}
    listed = subprocess.run([os.environ["VELMORA_TEST_VELMORACTL"], "list"], capture_output=True,
                            text=True, env=program_env({**env, "LD_LIBRARY_PATH":
                                                        directory("kernel_bases")}))
    assert velmora.report() == listed.stdout
    assert velmora.report().startswith("Fixture report for 3 addresses: 0x378 0xE800 0x3BC\n")
    assert velmora.ParallelPort("/dev/parport0").port.address == 0xDC00


# The lookup's files, most important first, each once.
LOOKUPS = [
    ({}, ["H/.config/velmora/velmora.conf", "/etc/xdg/velmora/velmora.conf"]),
    ({"XDG_CONFIG_HOME": "/c//", "XDG_CONFIG_DIRS": ""},
     ["/c/velmora/velmora.conf", "/etc/xdg/velmora/velmora.conf"]),
    ({"XDG_CONFIG_HOME": "c", "XDG_CONFIG_DIRS": "/a:b:/:/a/:/c"},
     ["H/.config/velmora/velmora.conf", "/a/velmora/velmora.conf", "/velmora/velmora.conf",
      "/c/velmora/velmora.conf"]),
    ({"XDG_CONFIG_HOME": "/a", "XDG_CONFIG_DIRS": "/a"}, ["/a/velmora/velmora.conf"]),
    ({"XDG_CONFIG_HOME": "///", "XDG_CONFIG_DIRS": ":"}, ["/velmora/velmora.conf"]),
]


@pytest.mark.parametrize("env,files", LOOKUPS)
def test_the_files_are_looked_up_as_xdg_says(monkeypatch, env, files):
    monkeypatch.setenv("HOME", "H")
    for name in ("XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    assert [os.fsdecode(f) for f in _config.config_files()] == files
