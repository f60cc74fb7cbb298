#!/usr/bin/env python3
"""Runs pytest on the Python package's tests with one port library first on
the loader path, the package from the source tree, and, in the sanitizer
build, the AddressSanitizer runtime preloaded (the stand-in libraries are
built with it; the interpreter is not, so its leaks are not looked for).

usage: run_tests.py FLAVOUR LIBRARY_DIR TEST_FILE...
"""

import os
import sys


def main():
    flavour, library_dir, *tests = sys.argv[1:]
    env = dict(os.environ)
    env["VELMORA_TEST_FLAVOUR"] = flavour
    env["LD_LIBRARY_PATH"] = library_dir
    env["PYTHONPATH"] = env["VELMORA_TEST_SOURCE"]
    runtime = env.get("VELMORA_TEST_ASAN_RUNTIME")
    if runtime:
        # The built programs that the tests start get the options as they were.
        env["VELMORA_TEST_PROGRAM_ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "")
        env["LD_PRELOAD"] = runtime
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    os.execve(sys.executable, [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q",
                               "-rs", *tests], env)


if __name__ == "__main__":
    main()
