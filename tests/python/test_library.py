"""Which port library the package loads, and when; what it says when one is
missing, lacks a routine or fails; its version. Each case in a child
interpreter, as the loader looks for the library once a process."""

import os
import shutil
import subprocess
import sysconfig

import pytest

from conftest import SOURCE, directory, program_env, run_python

LOADED = "any('libportio' in line for line in open('/proc/self/maps'))"


def test_the_version_is_the_programs():
    code = "import velmora; print(velmora.__version__)"
    version = run_python(code, "recording").stdout.strip()
    program = subprocess.run([os.environ["VELMORA_TEST_VELMORA"], "--version"],
                             capture_output=True, text=True, env=program_env())
    assert version == os.environ["VELMORA_TEST_VERSION"]
    assert program.stdout == "velmora " + version + "\n"


def test_the_library_is_loaded_at_the_first_access_only(tmp_path):
    code = ("import velmora\n"
            f"print({LOADED})\n"
            "port = velmora.Port('0x378')\n"
            f"print({LOADED})\n"
            "port.data = 1\n"
            f"print({LOADED})\n")
    done = run_python(code, "recording", {"PORTIO_RECORD": str(tmp_path / "record")})
    assert done.stdout.split() == ["False", "False", "True"], done.stderr


def test_a_library_found_nowhere_is_a_port_error_naming_where_it_looked(tmp_path):
    debian = os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH"), "velmora",
                          "libportio.so")
    if os.path.exists(debian):
        pytest.skip("this machine has the Debian package's library at " + debian)
    code = ("import velmora\n"
            "try:\n"
            "    velmora.Port(0x378).data = 1\n"
            "except velmora.PortError as error:\n"
            "    print(error)\n")
    done = run_python(code, str(tmp_path))
    assert done.stdout.startswith("Cannot load the port library libportio.so: not by its name "
                                  "through the dynamic loader"), done.stderr
    assert debian in done.stdout


def test_an_installed_package_finds_the_library_beside_it(tmp_path):
    package = tmp_path / "site" / "velmora"
    shutil.copytree(os.path.join(SOURCE, "velmora"), package)
    relative = os.path.relpath(directory("recording"), package)
    (package / "_install.py").write_text("LIBRARY_DIR = %r\n" % relative)
    record = tmp_path / "record"
    code = "import velmora; velmora.Port(0x378).set(d2=1)"
    done = run_python(code, str(tmp_path), {"PYTHONPATH": str(tmp_path / "site"),
                                            "PORTIO_RECORD": str(record)})
    assert done.returncode == 0, done.stderr
    assert record.read_text().split()[:2] == ["888", "4"]


def failures(library, calls, extra=None):
    """The text of the exception each call raises (one a line)."""
    code = "import velmora\nport = velmora.Port(0x378)\n"
    for call in calls:
        code += ("try:\n"
                 f"    {call}\n"
                 "    print('no failure')\n"
                 "except (velmora.PortError, ValueError) as error:\n"
                 "    print(type(error).__name__ + ': ' + str(error))\n")
    done = run_python(code, library, extra)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_a_library_without_port_out_is_named(tmp_path):
    path = os.path.join(directory("no_port_out"), "libportio.so")
    assert failures("no_port_out", ["port.data = 1"]) == [
        "PortError: The port library %s has no routine PortOut: %s: undefined symbol: PortOut."
        % (path, path)]


def test_a_library_with_port_out_alone_writes_and_says_what_it_cannot(tmp_path):
    path = os.path.join(directory("bare"), "libportio.so")
    record = tmp_path / "record"
    cannot = "PortError: The port library %s has no routine %s, so it cannot %s."
    assert failures("bare", [
        "port.data = 0x20",
        "port.set(data=0x21)",
        "port.set(d0=1)",
        "port.data",
        "port.get('ack')",
        "port.pulse(1, data=0x20)",
        "velmora.report()",
        "velmora.bases()",
        "velmora.Port('parport0')",
    ], {"PORTIO_RECORD": str(record)}) == [
        "no failure",
        "no failure",
        cannot % (path, "PortRead", "read the port"),
        cannot % (path, "PortRead", "read the port"),
        cannot % (path, "PortRead", "read the port"),
        cannot % (path, "PortRead", "read the port"),
        cannot % (path, "PortReport", "say which parallel ports this machine has"),
        cannot % (path, "PortBases", "say at which addresses the kernel's parallel ports are"),
        'ValueError: -p "parport0": The port library %s has no routine PortBases, so it cannot '
        "say at which addresses the kernel's parallel ports are." % path,
    ]
    assert [line.split()[:2] for line in record.read_text().splitlines()] == [
        ["888", "32"], ["888", "33"]]


def test_the_real_librarys_failure_is_its_sentence_as_velmoractl_shows_it(tmp_path):
    (tmp_path / "home").mkdir()
    env = {"HOME": str(tmp_path / "home")}
    ours = failures("real", ["port.set(data=0x20)"], env)
    theirs = subprocess.run([os.environ["VELMORA_TEST_VELMORACTL"], "-p", "378", "set",
                             "data=0x20"], capture_output=True, text=True,
                            env=program_env({**env, "LD_LIBRARY_PATH": directory("real")}))
    if theirs.returncode == 0:
        pytest.skip("this machine has a port at 0x378 that the user may use")
    assert ours == ["PortError: " + theirs.stderr.removeprefix("velmoractl: ").rstrip("\n")]
    assert ours[0].endswith(".")


def test_help_reads_as_a_manual():
    code = "import velmora, pydoc; print(pydoc.render_doc(velmora, renderer=pydoc.plaintext))"
    text = run_python(code, "recording").stdout
    for name in ("Port", "ParallelPort", "PortError", "report", "bases", "pulse", "watch",
                 "setPin", "readPin", "setData", "readData"):
        assert name in text
    code = ("import inspect, velmora\n"
            "names = [n for n in velmora.__all__ if n != '__version__']\n"
            "things = [getattr(velmora, n) for n in names]\n"
            "things += [m for t in things if inspect.isclass(t) for n, m in vars(t).items()\n"
            "           if not n.startswith('_')]\n"
            "print([t for t in things if not inspect.getdoc(t)])\n")
    assert run_python(code, "recording").stdout == "[]\n"
