"""Reads what the guest reported on its serial console:

    CHECK PASS|FAIL scenario/name: detail    STANDIN xx    MEASURE ...
    EXIT what status    TIME what seconds    VELMORA-DONE

and compares the stand-in's host file with the bytes the guest wrote to it."""

import re

from outcome import say

MARKER = b"\nvelmora-stand-in\n"  # what emulated_pc_peek --mark writes to 0x3BC

SESSION = ["read-back", "session-bytes", "no-cross-talk", "bits-3-7-clear"]
CTL = ["every-data-line-set-and-read", "get-equals-status-register", "get-reads-status-once",
       "watch-sees-handshake"]
REPORT = ["report-names-the-port", "report-says-ppdev", "report-changes-nothing"]
EXPECTED_CHECKS = {
    "lp-user": ["ordinary-user-in-lp", "nodes-root-lp-0660", "numbering-in-neither-order",
                "direct-io-only-where-no-ppdev", "0x3BC-refused-clearly", "kept-after-exit"]
               + SESSION,
    "root-ppdev": ["open-but-released", "no-lookup-after-first-write",
                   "direct-io-only-where-no-ppdev", "kept-after-exit"] + SESSION,
    "card-lp-user": ["ordinary-user-in-lp", "open-but-released", "direct-io-only-where-no-ppdev",
                     "kept-after-exit"] + REPORT + SESSION,
    "card-root": ["read-back"] + REPORT,
    "busy": ["port-found", "read-back", "other-program-holds-0x378", "fails-at-once-saying-busy",
             "other-port-unaffected", "no-queued-claim", "next-write-works",
             "short-hold-waited-for", "short-holder-ended"],
    "lines": ["ordinary-user-in-lp", "library", "read-status", "read-data", "read-control-refused",
              "change-keeps-other-bits", "two-programs-lose-no-bit", "open-but-released"],
    "ctl-lp-user": ["ordinary-user-in-lp", "port-is-parport"] + CTL
                   + ["beside-window-no-busy", "two-sets-lose-no-bit",
                      "held-port-refused-at-once", "after-holder-set-works"],
    "pins-lp-user": ["ordinary-user-in-lp", "port-is-parport", "library-loads",
                     "built-program-writes-nothing", "start-writes-nothing",
                     "ctl-set-shows-in-window", "press-shows-in-get", "close-writes-nothing"],
    "measure-ppdev": ["writes-succeed"],
    "root-direct": ["direct-io-on-each-address-only", "kept-after-exit"] + SESSION,
    "ctl-root-direct": ["no-kernel-port"] + CTL,
    "threads": ["read-back", "both-threads-ready", "every-byte-lands", "no-crash"],
    "measure-direct": ["writes-succeed"],
}
EXPECTED_EXITS = ["mark", "lp-user", "lp-user-kept", "card-lp-user", "card-lp-user-kept",
                  "card-root", "root-ppdev", "root-ppdev-kept", "busy", "lines", "ctl-lp-user",
                  "pins-lp-user", "measure-ppdev", "root-direct", "root-direct-kept", "ctl-root-direct", "threads",
                  "measure-direct"]


def check_count():
    return sum(len(names) for names in EXPECTED_CHECKS.values()) + 1  # and the stand-in's


def evaluate(serial, stand_in):
    """Every fault found in the guest's report; prints the checks as it goes."""
    faults = []
    lines = [line.strip("\r") for line in serial.splitlines()]
    text = "\n".join(lines)
    checks = set()
    for line in lines:
        match = re.match(r"CHECK (PASS|FAIL) (\S+?): (.*)$", line)
        if match:
            checks.add(match.group(2))
            print(f"  {match.group(1)} {match.group(2)}: {match.group(3)}")
            if match.group(1) == "FAIL":
                faults.append(f"{match.group(2)} failed")
        elif line.startswith(("PORT ", "REPORT ", "TIME ")):
            print(f"  {line}")
    for scenario, names in EXPECTED_CHECKS.items():
        for name in names:
            if f"{scenario}/{name}" not in checks:
                faults.append(f"{scenario}/{name} did not report")
    exits = dict(re.findall(r"^EXIT (\S+) (\d+)$", text, re.M))
    for what in EXPECTED_EXITS:
        if what not in exits:
            faults.append(f"{what} did not finish")
        elif exits[what] != "0":
            faults.append(f"{what} exited with status {exits[what]}")
    if "VELMORA-DONE" not in lines:
        faults.append("the guest did not reach the end of its checks")

    expected = bytes(int(m, 16) for m in re.findall(r"^STANDIN ([0-9A-F]{2})$", text, re.M))
    at = stand_in.rfind(MARKER)
    received = stand_in[at + len(MARKER):] if at >= 0 else None
    ok = received is not None and received == expected and len(expected) > 0
    shown = received.hex(" ") if received is not None else "no marker"
    print(f"  {'PASS' if ok else 'FAIL'} stand-in/bytes-in-order: 0x3BC's host file received "
          f"[{shown}], the guest wrote [{expected.hex(' ')}]")
    if not ok:
        faults.append("stand-in/bytes-in-order failed")
    return faults


def print_ratios(serial):
    """The cost of PortOut against the raw call, as figures: never a check."""
    for path, raw_name in (("ppdev", "a raw PPWDATA ioctl"), ("direct", "a raw outb")):
        match = re.search(rf"^MEASURE {path} address=(\S+) rounds=(\d+) portout_ns=([\d.]+) "
                          rf"writeoutput_ns=([\d.]+) raw_ns=([\d.]+)", serial, re.M)
        if not match:
            say(f"no figures for the {path} path")
            continue
        address, rounds = match.group(1), match.group(2)
        port_out, write_output, raw = (float(match.group(i)) for i in (3, 4, 5))
        say(f"{path} path at {address}, {rounds} writes in the guest: PortOut {port_out:.0f} ns, "
            f"WriteOutput {write_output:.0f} ns, {raw_name} {raw:.0f} ns a write; "
            f"PortOut/raw = {port_out / raw:.2f}, WriteOutput/raw = {write_output / raw:.2f}")
