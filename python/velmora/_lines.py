"""The lines of a PC parallel port, by signal and by DB-25 pin, and how their
levels sit in the port's registers; the same table as velmoractl's.

A line's value is the pin's electrical level: 1 high, 0 low, whatever it
means to a printer.
"""

from ._text import quoted, shown

DATA, STATUS = 0, 1  # the register: data at the base, status at base + 1



class Line:
    """One line: its name, DB-25 pin, register, bit there, and whether the
    register's bit is the pin's level turned round."""

    __slots__ = ("name", "pin", "register", "bit", "inverted")

    def __init__(self, name, pin, register, bit, inverted):
        self.name, self.pin, self.register, self.bit, self.inverted = (
            name, pin, register, bit, inverted)

    def __repr__(self):
        return "Line(%r, pin %d)" % (self.name, self.pin)


# All thirteen, in pin order. BUSY's register bit is the pin's level turned round.
LINES = (
    Line("d0", 2, DATA, 0, False),
    Line("d1", 3, DATA, 1, False),
    Line("d2", 4, DATA, 2, False),
    Line("d3", 5, DATA, 3, False),
    Line("d4", 6, DATA, 4, False),
    Line("d5", 7, DATA, 5, False),
    Line("d6", 8, DATA, 6, False),
    Line("d7", 9, DATA, 7, False),
    Line("ack", 10, STATUS, 6, False),
    Line("busy", 11, STATUS, 7, True),
    Line("paperout", 12, STATUS, 5, False),
    Line("select", 13, STATUS, 4, False),
    Line("error", 15, STATUS, 3, False),
)
BY_NAME = {line.name: line for line in LINES}
BY_PIN = {line.pin: line for line in LINES}

LINE_NAMES = "d0..d7, ack, busy, paperout, select, error"
_INPUT = "an input line, which cannot be set (only d0..d7 and data=0xNN)"


def address_of(register, base):
    """The register's address for a port at `base`."""
    return base if register == DATA else (base + 1) & 0xFFFF


def level_of(line, value):
    """The pin's level, 0 or 1, as the byte `value` of its register shows it."""
    bit = (value >> line.bit) & 1
    return 1 - bit if line.inverted else bit


def find_line(name):
    line = BY_NAME.get(name) if isinstance(name, str) else None
    if line is None:
        shown_name = quoted(name) if isinstance(name, (str, bytes)) else repr(name)
        raise ValueError(shown_name + ": no such line (" + LINE_NAMES + ")")
    return line


def find_lines(names):
    """The lines named, each once, in pin order; all thirteen for none."""
    if not names:
        return LINES
    asked = {find_line(name) for name in names}
    return tuple(line for line in LINES if line in asked)


def whole_number(value):
    """`value` as an int where it is one (an int, a bool, numpy's integers), else None."""
    try:
        return value.__index__()
    except (AttributeError, TypeError):
        return None


def _word(name, value):
    return "%s=%r" % (name, value)


def level(name, value):
    """1 or 0 for True/1 or False/0."""
    number = whole_number(value)
    if number not in (0, 1):
        raise ValueError(_word(name, value) + ": no such value (1, 0, True, False)")
    return number


def byte(name, value):
    """An int 0 to 255."""
    number = whole_number(value)
    if number is None or not 0 <= number <= 0xFF:
        raise ValueError(_word(name, value) + ": not a byte (0x00 to 0xFF, or 0 to 255)")
    return number


def changes(what, data, lines):
    """(clear, set) of the data register for a whole byte `data` (None for
    none) and `lines`, a dict of d0..d7 to levels. `what` names the call."""
    clear = 0
    given = 0
    if data is not None:
        value = byte("data", data)
        clear, given = 0xFF & ~value, 0xFF
    bits = 0xFF & ~clear if data is not None else 0
    for name, value in lines.items():
        line = find_line(name)
        if line.register != DATA:
            raise ValueError(_word(name, value) + ": " + _INPUT)
        number = level(name, value)
        mask = 1 << line.bit
        if given & mask:
            raise ValueError(_word(name, value) + ": sets a line that data=%r sets already" % data)
        given |= mask
        if number:
            bits |= mask
        else:
            clear |= mask
    if not given:
        raise ValueError(what + ": nothing to " + what + "; give LINE=VALUE, as d0=1, or data=0xNN")
    return clear, bits


def milliseconds(what, value, low, high):
    """A time in milliseconds, `low` to `high`."""
    span = "(%s to %s milliseconds)" % (low, high)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError("%s %r: not a number %s" % (what, value, span))
    if not low <= value <= high:  # NaN is in no range
        raise ValueError("%s %r: out of range %s" % (what, value, span))
    return value
