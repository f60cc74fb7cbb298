#!/usr/bin/env python3
"""velmoractl against its floor (velmoractl_floor: the same library loaded by
name, the same reads and writes, nothing else), as ratios in one run:

  set       wall time of `velmoractl set d0=1` against the floor's one
            PortChange: the two start in turn, and the ratio is the
            median of the ratios within the turns (goal: at most 1.3x)
  watch     CPU time per second of `watch --interval 1` against the floor's
            C loop of clock_nanosleep to absolute deadlines doing the same
            reads, the two side by side over ROUNDS rounds of S seconds; the
            ratio is the median of the rounds' (goal: at most 1.3x)
  latency   from a change of the simulated status lines to its printed line,
            p50 and p99, beyond the interval (goal: p99 at most 1 ms on a
            quiet machine)

Both programs use the recording library (no record file: its reads give 0)
for set and watch, the simulated one with its file for the latency.
Prints figures; never fails on a time.

usage: velmoractl_bench.py VELMORACTL FLOOR RECORDING_DIR SIMULATED_DIR [--starts N]
                           [--seconds S] [--rounds ROUNDS] [--changes N]
"""

import argparse
import os
import random
import signal
import statistics
import subprocess
import tempfile
import time


def env_with(library, **extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PORTIO_") and k != "LD_LIBRARY_PATH"}
    env["LD_LIBRARY_PATH"] = library
    env.update(extra)
    return env


def one_start(command, env):
    """Wall seconds from spawning `command` to reaping it."""
    with open(os.devnull, "wb") as null:
        begun = time.perf_counter()
        pid = os.posix_spawn(command[0], command, env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, status = os.waitpid(pid, 0)
        spent = time.perf_counter() - begun
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(command)} failed ({status})")
    return spent


def start_costs(tool, floor, env, starts):
    """Medians of the two start times and of their ratio within each turn:
    the two start in turn, in random order, so that a noisy moment of the
    machine weighs on both alike."""
    tools, floors, ratios = [], [], []
    for _ in range(starts):
        pair = [(tools, tool), (floors, floor)]
        random.shuffle(pair)
        for times, command in pair:
            times.append(one_start(command, env))
        ratios.append(tools[-1] / floors[-1])
    return statistics.median(tools), statistics.median(floors), statistics.median(ratios)


def watch_costs(tool, floor, env, seconds, rounds):
    """CPU seconds (user + system) per wall second of the two, run side by
    side for `seconds` seconds in each of `rounds` rounds and ended by
    SIGTERM: lists of the tool's, the floor's and the ratio of the two within
    each round, so that a busy moment of the machine weighs on both alike."""
    tools, floors, ratios = [], [], []
    for _ in range(rounds):
        begun = time.monotonic()
        processes = [subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
                     for command in (tool, floor)]
        time.sleep(seconds)
        for process in processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        wall = time.monotonic() - begun
        costs = []
        for process in processes:
            _, _, usage = os.wait4(process.pid, 0)
            process.returncode = 0
            costs.append((usage.ru_utime + usage.ru_stime) / wall)
        tools.append(costs[0])
        floors.append(costs[1])
        ratios.append(costs[0] / costs[1])
    return tools, floors, ratios


def spread(values, scale, unit):
    return (f"{statistics.median(values) * scale:.2f}{unit} "
            f"[{min(values) * scale:.2f}-{max(values) * scale:.2f}]")


def latency(velmoractl, simulated, changes, interval_ms):
    with tempfile.TemporaryDirectory(prefix="velmoractl-bench-") as work:
        port = os.path.join(work, "port")
        env = env_with(simulated, PORTIO_SIMULATED=port)
        process = subprocess.Popen([velmoractl, "watch", "--interval", str(interval_ms), "ack"],
                                   env=env, stdout=subprocess.PIPE, text=True, bufsize=1)
        time.sleep(0.3)
        delays = []
        level = 0
        for _ in range(changes):
            time.sleep(random.uniform(0.005, 0.02))
            level ^= 0x40
            # The file grows a line a change: the library's read cost with it,
            # as in any long run with this library; few changes keep it small.
            with open(port, "a") as f:
                changed = time.monotonic()
                f.write(f"379 {level:02X}\n")
            process.stdout.readline()
            delays.append(time.monotonic() - changed)
        process.send_signal(signal.SIGTERM)
        process.wait()
    delays.sort()
    beyond = [max(d - interval_ms / 1000, 0) for d in delays]
    return (statistics.median(delays), delays[int(len(delays) * 0.99) - 1],
            beyond[int(len(beyond) * 0.99) - 1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velmoractl")
    parser.add_argument("floor")
    parser.add_argument("recording")
    parser.add_argument("simulated")
    parser.add_argument("--starts", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--changes", type=int, default=300)
    a = parser.parse_args()

    env = env_with(a.recording)
    set_tool, set_floor, set_ratio = start_costs([a.velmoractl, "set", "d0=1"],
                                                 [a.floor, "set"], env, a.starts)
    seconds = int(a.seconds)
    watch_tool, watch_floor, watch_ratio = watch_costs(
        [a.velmoractl, "watch", "--interval", "1"], [a.floor, "watch", "1", str(seconds + 10)],
        env, seconds, a.rounds)
    p50, p99, p99_beyond = latency(a.velmoractl, a.simulated, a.changes, 1)

    print(f"{'measure':<44}{'velmoractl':>12}{'floor':>12}{'ratio':>8}")
    print(f"{'set d0=1, wall time per start (median)':<44}{set_tool * 1e3:>10.2f}ms"
          f"{set_floor * 1e3:>10.2f}ms{set_ratio:>7.2f}x")
    print(f"watch --interval 1, CPU per second, median [min-max] of {a.rounds} rounds of "
          f"{seconds} s side by side:")
    print(f"  velmoractl {spread(watch_tool, 100, '%')}, floor {spread(watch_floor, 100, '%')}, "
          f"ratio {spread(watch_ratio, 1, 'x')}")
    print(f"status change to printed line ({a.changes} changes, interval 1 ms):")
    print(f"  p50 {p50 * 1e3:.3f} ms, p99 {p99 * 1e3:.3f} ms, p99 beyond the interval "
          f"{p99_beyond * 1e3:.3f} ms")
    print("goals: set and watch at most 1.3x; p99 beyond the interval at most 1 ms")


if __name__ == "__main__":
    main()
