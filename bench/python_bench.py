#!/usr/bin/env python3
"""The Python package against its floors, as figures and ratios in one run:

  pulse   200 pulses of 10 ms on d0 through the recording library, which
          stamps each write on the monotonic clock: |width - 10 ms| at p50
          and p99 for the C floor (pulse_floor: PortOut, clock_nanosleep to
          an absolute deadline, PortOut), the floor with a timer slack of
          1 ns, `port.pulse(10, d0=1)` and `velmoractl set --for 10 d0=1`
          (goal: p99 at most the floor's p99 + 50 us)
  write   `port.data = x` against bare ctypes calls of PortOut and
          PortLastError on the same library, 100,000 each, in alternating
          rounds; the median of the rounds' ratios (goal: at most 1.5x)
  import  a fresh interpreter's `import velmora` against `import ctypes`,
          wall time, in turns of random order; the median of the turns'
          ratios (goal: at most 1.5x)

The four make their pulses in rounds of ten, in a random order each round.
The recording library's record is emptied after each pulse (between pulses),
so that its own read of the record costs the same for every pulse.
Prints figures; never fails on a time.

usage: python_bench.py PYTHON_DIR RECORDING_DIR PULSE_FLOOR VELMORACTL
                       [--pulses N] [--writes N] [--imports N]
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"
WIDTH_MS = 10
GAP_MS = 5


def env_with(recording, python_dir, **extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PORTIO_") and k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["LD_LIBRARY_PATH"] = recording
    env["PYTHONPATH"] = python_dir
    env.update(extra)
    return env


def stamps(record):
    with open(record) as f:
        return [int(line.split()[2]) for line in f if line.strip()]


def errors_of(times):
    """|width - 10 ms| in seconds of each pulse in a list of write stamps."""
    return [abs((times[k + 1] - times[k]) - WIDTH_MS * 1_000_000) / 1e9
            for k in range(0, len(times) - 1, 2)]


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * q))]


def floor_pulses(floor, env, record, pulses, slack_ns=None):
    command = [floor, str(pulses), str(WIDTH_MS), str(GAP_MS)]
    if slack_ns is not None:
        command.append(str(slack_ns))
    subprocess.run(command, env=dict(env, PORTIO_RECORD=record), check=True)
    errors = errors_of(stamps(record))
    os.unlink(record)
    return errors


PYTHON_PULSES = r"""
import os, sys, time
import velmora
record, width, gap = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
port = velmora.Port(0x378)
for request in sys.stdin:
    errors = []
    for _ in range(int(request)):
        port.pulse(width, d0=1)
        with open(record) as f:
            t = [int(line.split()[2]) for line in f]
        errors.append(abs((t[1] - t[0]) - width * 1e6) / 1e9)
        os.truncate(record, 0)
        time.sleep(gap / 1000)
    print(" ".join(repr(e) for e in errors), flush=True)
"""


class PythonPulses:
    """One interpreter that makes pulses on request, so that its rounds
    alternate with the others'."""

    def __init__(self, env, record):
        self.record = record
        self.process = subprocess.Popen(
            [PYTHON, "-c", PYTHON_PULSES, record, str(WIDTH_MS), str(GAP_MS)],
            env=dict(env, PORTIO_RECORD=record), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)

    def __call__(self, count):
        self.process.stdin.write(f"{count}\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise SystemExit("the Python pulses' interpreter failed")
        return [float(e) for e in line.split()]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def velmoractl_pulses(velmoractl, env, record, pulses):
    errors = []
    for _ in range(pulses):
        subprocess.run([velmoractl, "set", "--for", str(WIDTH_MS), "d0=1"],
                       env=dict(env, PORTIO_RECORD=record), check=True)
        errors += errors_of(stamps(record))
        os.unlink(record)
        time.sleep(GAP_MS / 1000)
    return errors


PYTHON_WRITES = r"""
import ctypes, sys, time
import velmora
writes, rounds = int(sys.argv[1]), int(sys.argv[2])
port = velmora.Port(0x378)
port.data = 0  # the library is loaded before the clock starts
library = ctypes.CDLL("libportio.so")
port_out = library.PortOut
port_out.argtypes = [ctypes.c_ushort, ctypes.c_ubyte]
port_out.restype = None
last_error = library.PortLastError
last_error.argtypes = []
last_error.restype = ctypes.c_char_p

def package(n):
    begun = time.perf_counter()
    for k in range(n):
        port.data = k & 0xFF
    return time.perf_counter() - begun

def bare(n):
    begun = time.perf_counter()
    for k in range(n):
        port_out(0x378, k & 0xFF)
        if last_error() is not None:
            raise OSError(last_error().decode())
    return time.perf_counter() - begun

each = writes // rounds
spent = {"package": 0.0, "bare": 0.0}
ratios = []
for turn in range(rounds):
    order = [("package", package), ("bare", bare)]
    if turn % 2:
        order.reverse()
    took = {}
    for name, run in order:
        took[name] = run(each)
        spent[name] += took[name]
    ratios.append(took["package"] / took["bare"])
ratios.sort()
print(spent["package"] / (each * rounds), spent["bare"] / (each * rounds), ratios[len(ratios) // 2])
"""


def writes(env, count):
    out = subprocess.run([PYTHON, "-c", PYTHON_WRITES, str(count), "20"], env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), float(out[2])


def one_import(module, env):
    begun = time.perf_counter()
    subprocess.run([PYTHON, "-c", f"import {module}"], env=env, check=True)
    return time.perf_counter() - begun


def imports(env, turns):
    package, bare, ratios = [], [], []
    for _ in range(turns):
        pair = [(package, "velmora"), (bare, "ctypes")]
        random.shuffle(pair)
        for times, module in pair:
            times.append(one_import(module, env))
        ratios.append(package[-1] / bare[-1])
    return statistics.median(package), statistics.median(bare), statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("python_dir")
    parser.add_argument("recording")
    parser.add_argument("floor")
    parser.add_argument("velmoractl")
    parser.add_argument("--pulses", type=int, default=200)
    parser.add_argument("--writes", type=int, default=100_000)
    parser.add_argument("--imports", type=int, default=60)
    a = parser.parse_args()
    env = env_with(a.recording, a.python_dir)

    names = ["C floor (timer slack 50 us)", "C floor, timer slack 1 ns",
             "port.pulse(10, d0=1)", "velmoractl set --for 10 d0=1"]
    errors = {name: [] for name in names}
    with tempfile.TemporaryDirectory(prefix="velmora-python-bench-") as work:
        records = [os.path.join(work, f"record{k}") for k in range(len(names))]
        python = PythonPulses(env, records[2])
        makers = [
            lambda n: floor_pulses(a.floor, env, records[0], n),
            lambda n: floor_pulses(a.floor, env, records[1], n, 1),
            python,
            lambda n: velmoractl_pulses(a.velmoractl, env, records[3], n),
        ]
        # In rounds of ten, the four in a random order each round, so that a
        # noisy moment of the machine weighs on all alike.
        for done in range(0, a.pulses, 10):
            order = list(range(len(names)))
            random.shuffle(order)
            for k in order:
                errors[names[k]] += makers[k](min(10, a.pulses - done))
        python.close()
    rows = [(name, errors[name]) for name in names]
    floor_p99 = quantile(rows[0][1], 0.99)
    print(f"pulse width, {a.pulses} pulses of {WIDTH_MS} ms, |width - {WIDTH_MS} ms|:")
    print(f"  {'':<32}{'p50':>10}{'p99':>10}{'p99 / floor':>13}{'p99 - floor':>13}")
    for name, errors in rows:
        p50, p99 = quantile(errors, 0.5), quantile(errors, 0.99)
        print(f"  {name:<32}{p50 * 1e3:>8.3f}ms{p99 * 1e3:>8.3f}ms{p99 / floor_p99:>12.2f}x"
              f"{(p99 - floor_p99) * 1e6:>+11.0f}us")

    package, bare, ratio = writes(env, a.writes)
    print(f"write, {a.writes} each: port.data = x {package * 1e6:.2f} us, bare ctypes PortOut + "
          f"PortLastError {bare * 1e6:.2f} us, ratio {ratio:.2f}x")
    package, bare, ratio = imports(env, a.imports)
    print(f"import, {a.imports} fresh interpreters each: import velmora {package * 1e3:.1f} ms, "
          f"import ctypes {bare * 1e3:.1f} ms, ratio {ratio:.2f}x")
    print("goals: pulse p99 at most the floor's + 50 us; write and import at most 1.5x")


if __name__ == "__main__":
    sys.exit(main())
