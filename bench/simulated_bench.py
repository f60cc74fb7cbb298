#!/usr/bin/python3
"""The simulated port library's cost per access as its file is used: many
accesses in a row through its C interface, with a file as the port, of the
kinds the programs make in turn (the window's PortOut, velmoractl's
PortChange and its PortRead of the data and the status register). It prints,
for each run, the mean time of an access over the first thousand and over
the last thousand, their ratio (goal: at most 1.5x) and the largest size the
file reached. Prints figures; never fails on a time.

usage: simulated_bench.py SIMULATED_DIR [--accesses N] [--runs N]
"""

import argparse
import ctypes
import os
import statistics
import sys
import tempfile
import time

GOAL = 1.5
WINDOW = 1000


def one_run(library, port_file, accesses):
    """Nanoseconds of each access, and the largest size of the file."""
    out, read, change = library.PortOut, library.PortRead, library.PortChange
    spent = []
    largest = 0
    clock = time.perf_counter_ns
    for i in range(accesses):
        kind = i % 4
        begun = clock()
        if kind == 0:
            out(0x378, i & 0xFF)
        elif kind == 1:
            change(0x378, 0x05, 0x02)
        elif kind == 2:
            read(0x378)
        else:
            read(0x379)
        spent.append(clock() - begun)
        if kind == 1:
            largest = max(largest, os.path.getsize(port_file))
    return spent, largest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("simulated_dir")
    parser.add_argument("--accesses", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    a = parser.parse_args()
    if a.accesses < 2 * WINDOW:
        parser.error(f"--accesses must be at least {2 * WINDOW}")

    with tempfile.TemporaryDirectory(prefix="simulated_bench.") as scratch:
        port_file = os.path.join(scratch, "port")
        # The library reads the variable at each access.
        os.environ["PORTIO_SIMULATED"] = port_file
        library = ctypes.CDLL(os.path.join(a.simulated_dir, "libportio.so"))
        library.PortOut.argtypes = [ctypes.c_ushort, ctypes.c_ubyte]
        library.PortRead.argtypes = [ctypes.c_ushort]
        library.PortRead.restype = ctypes.c_ubyte
        library.PortChange.argtypes = [ctypes.c_ushort, ctypes.c_ubyte, ctypes.c_ubyte]
        library.PortChange.restype = ctypes.c_ubyte

        # Each write is printed on standard error: not a hundred thousand times here.
        saved = os.dup(2)
        null = os.open(os.devnull, os.O_WRONLY)
        ratios = []
        rows = []
        try:
            os.dup2(null, 2)
            for _ in range(a.runs):
                if os.path.exists(port_file):
                    os.unlink(port_file)
                spent, largest = one_run(library, port_file, a.accesses)
                first = statistics.fmean(spent[:WINDOW]) / 1e3
                last = statistics.fmean(spent[-WINDOW:]) / 1e3
                ratios.append(last / first)
                rows.append((first, last, last / first, largest, os.path.getsize(port_file)))
        finally:
            os.dup2(saved, 2)
            os.close(null)
            os.close(saved)

    print(f"simulated port library, {a.accesses} accesses a run "
          "(PortOut, PortChange, PortRead data, PortRead status in turn)")
    print(f"{'run':<5}{'first 1000, us':>16}{'last 1000, us':>16}{'ratio':>8}"
          f"{'largest file, B':>17}{'file at the end, B':>20}")
    for n, (first, last, ratio, largest, end) in enumerate(rows, 1):
        print(f"{n:<5}{first:>16.2f}{last:>16.2f}{ratio:>7.2f}x{largest:>17}{end:>20}")
    median = statistics.median(ratios)
    verdict = "pass" if median <= GOAL else "miss"
    print(f"last thousand against the first, median of {a.runs} runs: {median:.2f}x "
          f"(goal at most {GOAL}x): {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
