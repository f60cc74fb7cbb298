#!/usr/bin/env python3
"""The emulated-PC harness where the kernel package cannot be downloaded.

Runs the harness with an empty cache and with apt-cache and apt-get stand-ins
first on PATH that fail as they do offline, once where the package lists
know no kernel and once where only the download fails. Outside CI the harness
must skip (status 77) with a line that says why; with CI=true it must fail
(status 1) saying the same.

    no_kernel_test.py SCRATCH -- HARNESS-COMMAND...
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

# The environment clean-up every test of the built programs uses; imported
# without leaving bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from checks import environment_without  # noqa: E402

SKIP = 77

# What the stand-ins print and return, as apt does without a network.
CASES = {
    "no package lists": {
        "apt-cache": ("echo 'N: Unable to locate package linux-image-amd64' >&2", 100),
        "apt-get": ("echo 'E: Could not resolve deb.debian.org' >&2", 100),
        "reason": "apt-cache knows no linux-image-amd64",
    },
    "download fails": {
        "apt-cache": ("echo 'Package: linux-image-amd64'; "
                      "echo 'Depends: linux-image-6.1.0-99-amd64 (= 6.1.999-1)'", 0),
        "apt-get": ("echo 'E: Failed to fetch linux-image-6.1.0-99-amd64: "
                    "Could not resolve deb.debian.org' >&2", 100),
        "reason": "apt-get download linux-image-6.1.0-99-amd64 failed: E: Failed to fetch",
    },
}


def stand_ins(folder, case):
    folder.mkdir(parents=True)
    for tool in ("apt-cache", "apt-get"):
        body, status = case[tool]
        script = folder / tool
        script.write_text(f"#!/bin/sh\n{body}\nexit {status}\n")
        script.chmod(0o755)


def main():
    scratch = Path(sys.argv[1])
    harness = sys.argv[sys.argv.index("--") + 1:]
    faults = []
    shutil.rmtree(scratch, ignore_errors=True)
    for name, case in CASES.items():
        folder = scratch / name.replace(" ", "-")
        stand_ins(folder / "bin", case)
        for ci, status, word in ((None, SKIP, "SKIP"), ("true", 1, "FAIL")):
            env = environment_without("CI")
            env["PATH"] = f"{folder / 'bin'}:{env['PATH']}"
            if ci is not None:
                env["CI"] = ci
            cache = folder / f"cache-ci-{ci}"
            got = subprocess.run(harness + ["--cache", str(cache)], env=env, text=True,
                                 capture_output=True, check=False, timeout=60)
            output = got.stdout + got.stderr
            if "is not installed" in output or "does not run here" in output:
                print(output.strip())
                print("SKIP: emulated_pc_no_kernel: QEMU cannot run here, so the harness never "
                      "reaches the kernel")
                return SKIP
            line = next((ln for ln in output.splitlines() if ln.startswith(f"{word}: ")), "")
            ok = got.returncode == status and case["reason"] in line and "CI" in line
            shown = f"{name}, CI={ci or 'unset'}: status {got.returncode}, {line or output.strip()}"
            print(f"{'PASS' if ok else 'FAIL'} {shown}")
            if not ok:
                faults.append(f"{name}, CI={ci or 'unset'}: expected status {status} and a "
                              f"{word} line naming \"{case['reason']}\" and CI")
            if (cache / "kernel").exists():
                faults.append(f"{name}: a kernel folder was left in the cache")
    shutil.rmtree(scratch, ignore_errors=True)
    for fault in faults:
        print(f"FAIL: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
