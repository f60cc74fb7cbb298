"""Pulses through a recording library (with and without PortChange): the
put-back restores only what the pulse changed, waits to its deadline or
not, and still happens on Ctrl-C, close() and the interpreter's exit."""

import os
import signal
import subprocess
import sys
import time

import pytest

import velmora
from conftest import FLAVOUR

MS = 1_000_000


def wait_for_writes(port_files, count):
    """The writes once there are `count` of them (a worker puts lines back)."""
    for _ in range(500):
        if len(port_files.writes()) >= count:
            break
        time.sleep(0.01)
    return port_files.writes()


def test_a_pulse_sets_waits_to_its_deadline_and_puts_back(port_files):
    port_files.put(0x378, 0x01)
    port = velmora.Port(0x378)
    start = time.monotonic_ns()
    assert port.pulse(20, d5=1) is None
    took = time.monotonic_ns() - start
    assert port_files.writes() == [(0x378, 0x21), (0x378, 0x01)]
    first, back = port_files.stamps()
    assert back - first >= 20 * MS and took >= 20 * MS
    assert port_files.reads() == ([0x378] if FLAVOUR != "no_change" else [0x378, 0x378])


def test_a_code_pulse_puts_back_the_earlier_byte(port_files):
    port_files.put(0x378, 0x0F)
    velmora.Port(0x378).pulse(1, data=0x20)
    assert port_files.writes() == [(0x378, 0x20), (0x378, 0x0F)]


def test_a_pulse_that_does_not_wait_returns_before_its_deadline(port_files):
    port = velmora.Port(0x378)
    port.pulse(300, d2=1, wait=False)
    assert port_files.writes() == [(0x378, 0x04)]
    writes = wait_for_writes(port_files, 2)
    assert writes == [(0x378, 0x04), (0x378, 0x00)]
    first, back = port_files.stamps()
    assert back - first >= 300 * MS


def test_lines_set_meanwhile_keep_their_level(port_files):
    port_files.put(0x378, 0x01)
    port = velmora.Port(0x378)
    # d0 is high already: the pulse does not change it, so does not put it back.
    port.pulse(150, d0=1, d1=1, wait=False)
    port.set(d0=0, d6=1)
    writes = wait_for_writes(port_files, 3)
    assert writes == [(0x378, 0x03), (0x378, 0x42), (0x378, 0x40)]


def test_pulses_on_different_lines_overlap(port_files):
    port = velmora.Port(0x378)
    port.pulse(200, d0=1, wait=False)
    port.pulse(50, d1=1, wait=False)
    port.pulse(20, d2=1)
    writes = wait_for_writes(port_files, 6)
    assert [byte for _, byte in writes] == [0x01, 0x03, 0x07, 0x03, 0x01, 0x00]


def test_close_puts_pending_lines_back_at_once(port_files):
    port = velmora.Port(0x378)
    other = velmora.Port(0x278)
    other.pulse(60_000, d3=1, wait=False)
    with port:
        port.pulse(60_000, d0=1, wait=False)
    assert port_files.writes() == [(0x278, 0x08), (0x378, 0x01), (0x378, 0x00)]
    other.close()
    assert port_files.writes()[-1] == (0x278, 0x00)


def test_a_put_back_that_fails_later_is_raised_at_the_next_call(port_files, monkeypatch):
    port = velmora.Port(0x378)
    port.pulse(100, d0=1, wait=False)
    monkeypatch.setenv("PORTIO_FAIL", "The port went away.")
    time.sleep(0.3)
    monkeypatch.delenv("PORTIO_FAIL")
    with pytest.raises(velmora.PortError, match="^The port went away.$"):
        port.set(d1=1)
    assert port_files.writes() == [(0x378, 0x01)]
    port.set(d1=1)
    assert port_files.writes() == [(0x378, 0x01), (0x378, 0x03)]


def test_a_pulse_leaves_the_threads_signal_mask_as_it_was(port_files, monkeypatch):
    def mask():
        return signal.pthread_sigmask(signal.SIG_BLOCK, [])

    before = mask()
    port = velmora.Port(0x378)
    port.pulse(1, d0=1)
    port.pulse(1, d1=1, wait=False)
    wait_for_writes(port_files, 4)
    monkeypatch.setenv("PORTIO_FAIL", "No port.")
    with pytest.raises(velmora.PortError):
        port.pulse(1, d2=1)
    assert mask() == before


def child(code, port_files, preload=None):
    """`code` in an interpreter started as from a terminal: with Ctrl-C at its
    default, even where this run ignores it (a job started in the
    background), so that Python puts in its KeyboardInterrupt handler."""
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), preload]))
    return subprocess.Popen([sys.executable, "-c", "import velmora\n" + code], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


@pytest.mark.parametrize("ctrl_c", ["in the wait", "as the wait begins"])
def test_ctrl_c_in_a_pulse_puts_back_at_once_and_goes_on(port_files, ctrl_c):
    code = ("port = velmora.Port(0x378)\n"
            "try:\n"
            "    port.pulse(60000, d3=1)\n"
            "except KeyboardInterrupt:\n"
            "    print('interrupted with d3 =', port.get('d3'))\n"
            "    raise\n")
    if ctrl_c == "in the wait":
        process = child(code, port_files)
        assert wait_for_writes(port_files, 1) == [(0x378, 0x08)]
        process.send_signal(signal.SIGINT)
    else:
        process = child(code, port_files, preload=os.environ["VELMORA_TEST_CTRL_C_AT_WAIT"])
    out, err = process.communicate(timeout=30)
    assert out == "interrupted with d3 = 0\n"
    assert "KeyboardInterrupt" in err
    assert process.returncode == -signal.SIGINT
    assert port_files.writes() == [(0x378, 0x08), (0x378, 0x00)]
    first, back = port_files.stamps()
    assert back - first < 60_000 * MS


@pytest.mark.parametrize("handler", [
    "signal.SIG_IGN",
    "lambda signum, frame: print('handled', flush=True)",
])
def test_a_ctrl_c_that_does_not_raise_leaves_the_pulse_going(port_files, handler):
    code = ("import signal\n"
            "signal.signal(signal.SIGINT, %s)\n"
            "velmora.Port(0x378).pulse(400, d3=1)\n" % handler)
    process = child(code, port_files)
    assert wait_for_writes(port_files, 1) == [(0x378, 0x08)]
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=30)
    assert (process.returncode, err) == (0, "")
    assert out == ("" if handler == "signal.SIG_IGN" else "handled\n")
    assert port_files.writes() == [(0x378, 0x08), (0x378, 0x00)]
    first, back = port_files.stamps()
    assert back - first >= 400 * MS


def test_the_interpreters_exit_puts_pending_lines_back(port_files):
    process = child("velmora.Port(0x378).pulse(60000, d4=1, wait=False)\n"
                    "velmora.Port(0x278).pulse(60000, data=0x81, wait=False)\n", port_files)
    out, err = process.communicate(timeout=30)
    assert (process.returncode, err) == (0, "")
    assert sorted(port_files.writes()) == [(0x278, 0x00), (0x278, 0x81), (0x378, 0x00),
                                           (0x378, 0x10)]
