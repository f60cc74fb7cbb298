"""What the Python tests of the built programs share, whether or not they
need a display: a failure of their own, the check that raises it, the
environment a program is started with, and the writes read back from the
recording port library's file.

Import it with bytecode off (sys.dont_write_bytecode), so that nothing is
left in the source tree.
"""

import os


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def environment_without(*names, **settings):
    """This process's environment without `names`, then with `settings`."""
    env = {k: v for k, v in os.environ.items() if k not in names}
    env.update(settings)
    return env


def read_recording(path):
    """The (address, byte) of each write the recording library made to
    `path`, in order; none when it made no file."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [tuple(int(v) for v in line.split()[:2]) for line in f if line.strip()]


MESSAGES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data",
                        "messages.tsv")
_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}


def _unescape(field):
    r"""A field of the table with \n, \r, \t, \\ and \xNN made what they
    stand for (\xNN as the byte NN: the texts are read as UTF-8 afterwards);
    anything else after a backslash is kept as written."""
    out = bytearray()
    raw = field.encode()
    i = 0
    while i < len(raw):
        c = chr(raw[i])
        following = chr(raw[i + 1]) if i + 1 < len(raw) else ""
        if c == "\\" and following in _ESCAPES:
            out += _ESCAPES[following].encode()
            i += 2
        elif c == "\\" and following == "x" and len(raw) >= i + 4:
            try:
                out.append(int(raw[i + 2:i + 4].decode(), 16))
                i += 4
                continue
            except ValueError:
                out.append(raw[i])
                i += 1
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def messages(kind):
    """The cases of `kind` in the table of error lines the tests share
    (tests/data/messages.tsv): (name, line, input) each, in the table's
    order, with the line as text and each input field as bytes (a file's
    text may hold bytes that are no UTF-8)."""
    found = []
    with open(MESSAGES, encoding="utf-8") as f:
        for row in f:
            row = row.rstrip("\n")
            if not row or row.startswith("#"):
                continue
            fields = row.split("\t")
            if len(fields) < 3 or fields[0] != kind:
                continue
            found.append((fields[1], _unescape(fields[2]).decode("utf-8", "surrogateescape"),
                          [_unescape(v) for v in fields[3:]]))
    check(found, f"no case of kind {kind} in {MESSAGES}")
    return found
