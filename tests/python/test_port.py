"""Port and ParallelPort against a stand-in library (recording, simulated, or
recording without PortChange): forms, lines, values, what is read and
written, watch, threads, failures."""

import threading
import time

import pytest

import velmora
from conftest import FLAVOUR

NOT_HEX = "not a hexadecimal number; a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00"
PORT_FORMS = ("a port is lpt1, lpt2 or lpt3 (as the window has them), a hexadecimal address "
              "(378, 0xDC00), or parportN or /dev/parportN")
NO_SUCH_LINE = ": no such line (d0..d7, ack, busy, paperout, select, error)"
INPUT = ": an input line, which cannot be set (only d0..d7 and data=0xNN)"
NOT_A_BYTE = ": not a byte (0x00 to 0xFF, or 0 to 255)"
NO_VALUE = ": no such value (1, 0, True, False)"
FORMS = [
    ("lpt1", 0x378), ("lpt2", 0x278), ("lpt3", 0x3BC), ("LPT2", 0x278),
    ("dc00", 0xDC00), ("0xDC00", 0xDC00), ("0Xdc00", 0xDC00), ("1", 1), ("ffff", 0xFFFF),
    (0xDC00, 0xDC00), (1, 1), (0xFFFF, 0xFFFF),
]
BAD_FORMS = [
    ("12g", '-p "12g": ' + NOT_HEX),
    ("", '-p "": empty; a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00'),
    ("0x", '-p "0x": ' + NOT_HEX),
    ("lpt4", '-p "lpt4": no port form; ' + PORT_FORMS),
    ("/dev/lp0", '-p "/dev/lp0": no port form; ' + PORT_FORMS),
    (" 378", '-p " 378": ' + NOT_HEX),
    ("56320", '-p "56320": above FFFF; addresses are hexadecimal, and 56320 in decimal is DC00'),
    ("0x10000", '-p "0x10000": above FFFF; a base address is hexadecimal, 1 to FFFF, as dc00 or '
                '0xDC00'),
    ("0", '-p "0": 0 is no port address; a base address is hexadecimal, 1 to FFFF, as dc00 or '
          '0xDC00'),
    ("3\x017\n8", '-p "3\\x017\\x0a8": ' + NOT_HEX),
    ("parport01", '-p "parport01": not a port of the kernel, which are named parport0, parport1, '
                  '... or /dev/parport0, /dev/parport1, ...'),
    (0, "port 0: out of range (1 to 0xFFFF)"),
    (0x10000, "port 65536: out of range (1 to 0xFFFF)"),
    (-1, "port -1: out of range (1 to 0xFFFF)"),
    (True, 'port True: not a port (lpt1, lpt2 or lpt3; a hexadecimal address as "dc00"; '
           'parportN or /dev/parportN; or an int address)'),
    (888.0, 'port 888.0: not a port (lpt1, lpt2 or lpt3; a hexadecimal address as "dc00"; '
            'parportN or /dev/parportN; or an int address)'),
]
TIME = " (0.1 to 3600000 milliseconds)"
# (call on a Port, the ValueError's text); each raised before any access.
BAD_CALLS = [
    (lambda p: p.set(d8=1), '"d8"' + NO_SUCH_LINE),
    (lambda p: p.set(ack=1), "ack=1" + INPUT),
    (lambda p: p.set(d0=2), "d0=2" + NO_VALUE),
    (lambda p: p.set(d0="1"), "d0='1'" + NO_VALUE),
    (lambda p: p.set(d0=None), "d0=None" + NO_VALUE),
    (lambda p: p.set(d0=1.0), "d0=1.0" + NO_VALUE),
    (lambda p: p.set(data=256), "data=256" + NOT_A_BYTE),
    (lambda p: p.set(data=-1), "data=-1" + NOT_A_BYTE),
    (lambda p: p.set(data="0x20"), "data='0x20'" + NOT_A_BYTE),
    (lambda p: p.set(data=0x20, d0=1), "d0=1: sets a line that data=32 sets already"),
    (lambda p: p.set(), "set: nothing to set; give LINE=VALUE, as d0=1, or data=0xNN"),
    (lambda p: setattr(p, "data", 0x100), "data=256" + NOT_A_BYTE),
    (lambda p: p.pulse(10), "pulse: nothing to pulse; give LINE=VALUE, as d0=1, or data=0xNN"),
    (lambda p: p.pulse(10, d0=1, d9=0), '"d9"' + NO_SUCH_LINE),
    (lambda p: p.pulse(10, busy=1), "busy=1" + INPUT),
    (lambda p: p.pulse(10, data=300), "data=300" + NOT_A_BYTE),
    (lambda p: p.pulse(0.09, d0=1), "pulse 0.09: out of range" + TIME),
    (lambda p: p.pulse(3600001, d0=1), "pulse 3600001: out of range" + TIME),
    (lambda p: p.pulse(float("nan"), d0=1), "pulse nan: out of range" + TIME),
    (lambda p: p.pulse("10", d0=1), "pulse '10': not a number" + TIME),
    (lambda p: p.pulse(True, d0=1), "pulse True: not a number" + TIME),
    (lambda p: p.get("d8"), '"d8"' + NO_SUCH_LINE),
    (lambda p: p.get("ack", "ACK"), '"ACK"' + NO_SUCH_LINE),
    (lambda p: p.get(5), "5" + NO_SUCH_LINE),
    (lambda p: p.watch("strobe"), '"strobe"' + NO_SUCH_LINE),
    (lambda p: p.watch(interval=0), "interval 0: out of range (1 to 10000 milliseconds)"),
    (lambda p: p.watch(interval=10001), "interval 10001: out of range (1 to 10000 milliseconds)"),
    (lambda p: p.watch(count=0), "count 0: out of range (1 to 1000000000 changes)"),
    (lambda p: p.watch(count=1.5), "count 1.5: not a whole number (1 to 1000000000 changes)"),
    (lambda p: velmora.ParallelPort(0x378).setPin(10, 1),
     "pin 10: an input pin (ack), which cannot be set (only pins 2-9)"),
    (lambda p: velmora.ParallelPort(0x378).setPin(1, 1), "pin 1: no such pin (2-9 to set)"),
    (lambda p: velmora.ParallelPort(0x378).setPin(2, 5), "d0=5" + NO_VALUE),
    (lambda p: velmora.ParallelPort(0x378).setData(0x100), "data=256" + NOT_A_BYTE),
    (lambda p: velmora.ParallelPort(0x378).readPin(14), "pin 14: no such pin (2-13 and 15)"),
    (lambda p: velmora.ParallelPort(0x378).readPin("2"), "pin '2': no such pin (2-13 and 15)"),
]


@pytest.mark.parametrize("form,address", FORMS)
def test_a_port_is_found_by_each_form_without_an_access(port_files, form, address):
    port = velmora.Port(form)
    assert port.address == address
    assert velmora.ParallelPort(form).port.address == address
    assert port_files.untouched()


def test_lpt1_is_the_default_and_comes_from_the_configuration(port_files, tmp_path):
    assert velmora.Port().address == 0x378
    conf = tmp_path / "home" / ".config" / "velmora" / "velmora.conf"
    conf.parent.mkdir(parents=True)
    conf.write_text("[ports]\nlpt1 = dc00\n")
    assert velmora.Port().address == 0xDC00
    assert velmora.ParallelPort().port.address == 0xDC00


@pytest.mark.parametrize("form,message", BAD_FORMS)
def test_a_bad_form_is_named_as_velmoractl_names_it(port_files, form, message):
    with pytest.raises(ValueError) as raised:
        velmora.Port(form)
    assert str(raised.value) == message
    assert port_files.untouched()


@pytest.mark.parametrize("call,message", BAD_CALLS)
def test_a_bad_argument_is_a_value_error_before_any_access(port_files, call, message):
    port = velmora.Port(0x378)
    with pytest.raises(ValueError) as raised:
        call(port)
    assert str(raised.value) == message
    assert port_files.untouched()


# (the data byte before, the set's words, the byte after)
SETS = [
    (0x00, dict(d0=1, d3=0), 0x01),
    (0xFF, dict(d0=0), 0xFE),
    (0x0F, dict(d7=True, d1=False), 0x8D),
    (0x5A, dict(d4=1), 0x5A),
    (0x81, dict(data=0x20), 0x20),
    (0x81, dict(data=0), 0x00),
]


@pytest.mark.parametrize("before,words,after", SETS)
def test_set_changes_only_the_lines_named_in_one_write(port_files, before, words, after):
    port_files.put(0x378, before)
    assert velmora.Port(0x378).set(**words) == after
    assert port_files.writes() == [(0x378, after)]
    reads = port_files.reads()
    if FLAVOUR == "no_change" and "data" not in words:
        assert reads == [0x378]  # PortRead then PortOut
    elif reads is not None:
        assert reads == []  # PortChange, or a whole byte that needs no read


def test_data_is_one_write_and_one_read_of_the_whole_byte(port_files):
    port = velmora.Port("0x278")
    port.data = 0x5A
    assert port_files.writes() == [(0x278, 0x5A)]
    assert port.data == 0x5A
    assert port_files.reads() in ([0x278], None)


# The lines asked, and the registers read for them, in order.
REGISTERS = [
    ((), [0x379, 0x378]),
    (("ack",), [0x379]),
    (("d0", "d3"), [0x378]),
    (("busy", "d0", "busy"), [0x379, 0x378]),
]


@pytest.mark.parametrize("lines,reads", REGISTERS)
def test_get_reads_each_register_it_needs_once(port_files, lines, reads):
    velmora.Port(0x378).get(*lines)
    assert port_files.reads() in (reads, None)
    assert port_files.writes() == []


def test_get_gives_the_pins_levels_in_pin_order(port_files):
    port_files.put(0x378, 0xA5)
    # ack and busy low at the pins (BUSY's bit is turned round), select and error high
    port_files.put(0x379, 0x98)
    port = velmora.Port(0x378)
    assert port.get() == {"d0": 1, "d1": 0, "d2": 1, "d3": 0, "d4": 0, "d5": 1, "d6": 0, "d7": 1,
                          "ack": 0, "busy": 0, "paperout": 0, "select": 1, "error": 1}
    assert list(port.get("error", "d0", "busy")) == ["d0", "busy", "error"]
    assert port.get("select") == 1 and port.get("busy") == 0 and port.get("d7") == 1
    pins = velmora.ParallelPort(0x378)
    assert [pins.readPin(pin) for pin in (2, 3, 9, 10, 11, 12, 13, 15)] == [1, 0, 1, 0, 0, 0, 1, 1]
    assert pins.readData() == 0xA5


def test_the_drop_in_sets_data_and_single_pins(port_files):
    pins = velmora.ParallelPort("378")
    pins.setData(0x20)
    pins.setPin(2, 1)
    pins.setPin(9, True)
    pins.setPin(7, 0)
    assert port_files.writes() == [(0x378, 0x20), (0x378, 0x21), (0x378, 0xA1), (0x378, 0x81)]


def changes_later(port_files, steps):
    """Puts each (address, byte) of `steps` after a moment, from a thread."""

    def run():
        for address, byte in steps:
            time.sleep(0.03)
            port_files.put(address, byte)

    thread = threading.Thread(target=run)
    thread.start()
    return thread


def test_watch_yields_each_change_with_the_time_of_its_read(port_files):
    port_files.put(0x379, 0xD8)  # an idle printer: ack, select and error high, busy low
    port = velmora.Port(0x378)
    start = time.monotonic()
    thread = changes_later(port_files, [(0x379, 0x98), (0x379, 0xD8)])
    events = list(port.watch("ack", "busy", interval=1, count=2))
    thread.join()
    assert [(line, value) for _, line, value in events] == [("ack", 0), ("ack", 1)]
    assert start < events[0][0] < events[1][0] <= time.monotonic()
    assert port_files.writes() == []


def test_watch_gives_the_changes_of_one_read_in_pin_order(port_files):
    port_files.put(0x379, 0xD8)
    port_files.put(0x378, 0x00)
    thread = changes_later(port_files, [(0x379, 0x00)])
    watch = velmora.Port(0x378).watch(interval=1)
    events = [next(watch) for _ in range(4)]
    watch.close()
    thread.join()
    assert [(line, value) for _, line, value in events] == [
        ("ack", 0), ("busy", 1), ("select", 0), ("error", 0)]
    assert len({t for t, _, _ in events}) == 1


def test_threads_on_different_lines_lose_no_bit(port_files):
    port = velmora.Port(0x378)
    turns = 60

    def toggle(line):
        for k in range(turns):
            port.set(**{line: k % 2 == 0 or k == turns - 1})

    threads = [threading.Thread(target=toggle, args=(line,)) for line in ("d0", "d7")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    writes = port_files.writes()
    assert len(writes) == 2 * turns
    assert writes[-1] == (0x378, 0x81)
    # Each write changes one bit of the one before: none undoes another's.
    for (_, before), (_, after) in zip(writes, writes[1:]):
        assert bin(before ^ after).count("1") <= 1


def test_a_closed_port_takes_no_calls(port_files):
    with velmora.Port(0x378) as port:
        port.set(d0=1)
    with pytest.raises(ValueError, match="closed"):
        port.set(d0=0)
    assert port_files.writes() == [(0x378, 1)]


@pytest.mark.skipif(FLAVOUR == "simulated", reason="the simulated library cannot be made to fail")
def test_a_failing_port_raises_the_librarys_sentence_and_is_tried_afresh(port_files, monkeypatch):
    port = velmora.Port(0x378)
    monkeypatch.setenv("PORTIO_FAIL", "The port is unplugged.")
    calls = [lambda: setattr(port, "data", 1), lambda: port.data, lambda: port.set(d0=1),
             lambda: port.get("ack"), lambda: port.pulse(10, d1=1),
             lambda: velmora.ParallelPort(0x378).setPin(3, 1)]
    for call in calls:
        with pytest.raises(velmora.PortError) as raised:
            call()
        assert str(raised.value) == "The port is unplugged."
        assert isinstance(raised.value, OSError)
    assert port_files.writes() == []
    monkeypatch.delenv("PORTIO_FAIL")
    port.set(d0=1)
    assert port_files.writes() == [(0x378, 1)]
