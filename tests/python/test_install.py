"""`pip install python/` into a virtual environment, offline, as a lab does:
Debian's setuptools and wheel from the system's site, no package index."""

import os
import shutil
import subprocess

from conftest import SOURCE, directory


def test_pip_installs_the_package_into_a_venv_offline(tmp_path):
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "python"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "build",
                                                                  "*.egg-info"))
    venv = tmp_path / "venv"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    env["PIP_NO_CACHE_DIR"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, env=env, timeout=120)
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                          "--no-index", str(source)], capture_output=True, text=True, env=env,
                         timeout=300)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    record = tmp_path / "record"
    env.update({"LD_LIBRARY_PATH": directory("recording"), "PORTIO_RECORD": str(record),
                "HOME": str(tmp_path)})
    if "LD_PRELOAD" in os.environ:
        env["LD_PRELOAD"] = os.environ["LD_PRELOAD"]
    code = ("import velmora, importlib.metadata as m\n"
            "velmora.Port('lpt1').pulse(1, data=0x20)\n"
            "print(velmora.__file__)\n"
            "print(m.version('velmora'))\n")
    done = subprocess.run([str(venv / "bin" / "python"), "-c", code], capture_output=True,
                          text=True, env=env, cwd=tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr
    where, version = done.stdout.splitlines()
    assert where.startswith(str(venv / "lib")) and version == os.environ["VELMORA_TEST_VERSION"]
    assert [line.split()[:2] for line in record.read_text().splitlines()] == [
        ["888", "32"], ["888", "0"]]
