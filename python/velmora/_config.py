"""A port's address as a user writes it, and velmora.conf, read as the window
and velmoractl read them.

velmora.conf gives the base addresses of lpt1, lpt2 and lpt3:

    # comment lines begin with # or ;
    [ports]
    lpt1 = dc00        ; hexadecimal, or parport1 or /dev/parport1
    lpt2 = "0xD010"

It is looked up the XDG way: the user's file ($XDG_CONFIG_HOME, else
~/.config, then velmora/velmora.conf), then velmora/velmora.conf in each folder
of $XDG_CONFIG_DIRS (/etc/xdg when unset). Each key comes from the most
important file that sets it. Every file is checked whole; the first error
ends the reading and names its file and line.
"""

import os

from ._text import as_bytes, quoted, shown

DEFAULT_ADDRESSES = (0x378, 0x278, 0x3BC)

_KEYS = (b"lpt1", b"lpt2", b"lpt3")
_SECTION = b"ports"
_ADDRESS_FORM = "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00"
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"
_LARGEST_FILE = 1 << 20
_HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")
_DECIMAL_DIGITS = frozenset(b"0123456789")
_PORT_NAME = b"parport"
_DEV_FOLDER = b"/dev/"
_CONFIG_FILE = b"/velmora/velmora.conf"


class Invalid(ValueError):
    """A bad address or configuration: the one line that says why."""


def _bad(text, why):
    return Invalid(quoted(text) + ": " + why)


def _hex(value):
    return "%X" % value


def _all_decimal(text):
    return bool(text) and all(c in _DECIMAL_DIGITS for c in text)


def _parse_hexadecimal(text):
    if not text:
        return _bad(text, "empty; " + _ADDRESS_FORM)
    digits = text
    if len(digits) >= 2 and digits[0:1] == b"0" and digits[1:2] in (b"x", b"X"):
        digits = digits[2:]
    # Junk wins over size: a typo is named as such also in a long number.
    if not digits or not all(c in _HEX_DIGITS for c in digits):
        return _bad(text, "not a hexadecimal number; " + _ADDRESS_FORM)
    value = int(digits, 16)
    if value > 0xFFFF:
        # /proc and some tools show addresses in decimal: 56320 is DC00.
        if _all_decimal(text) and 0 < int(text) <= 0xFFFF:
            return _bad(text, "above FFFF; addresses are hexadecimal, and %s in decimal is %s"
                        % (text.decode(), _hex(int(text))))
        return _bad(text, "above FFFF; " + _ADDRESS_FORM)
    if value == 0:
        return _bad(text, "0 is no port address; " + _ADDRESS_FORM)
    return value


def _ports_of_the_kernel(bases):
    if not bases:
        return "it has no parallel ports (no parport driver is loaded)"
    ports = ["parport%d at %s" % (n, _hex(base)) for n, base in enumerate(bases) if base]
    if not ports:
        return "it has none at an I/O address that this program can reach"
    if len(ports) == 1:
        return "it has " + ports[0]
    return "it has " + ", ".join(ports[:-1]) + " and " + ports[-1]


def _parse_port_name(text, name, kernel_bases):
    number = name[len(_PORT_NAME):]
    # The kernel's own spelling only: no sign, no leading zero.
    if not _all_decimal(number) or (len(number) > 1 and number[0:1] == b"0"):
        return _bad(text, "not a port of the kernel, which are named parport0, parport1, ... or "
                          "/dev/parport0, /dev/parport1, ...")
    bases = kernel_bases()
    if isinstance(bases, str):
        return _bad(text, bases)
    n = int(number)
    known = n < len(bases)
    if known and bases[n]:
        return bases[n]
    port = "parport" + number.decode()
    return _bad(text, "the kernel has no " + port
                + (" at an I/O address that this program can reach; " if known else "; ")
                + _ports_of_the_kernel(bases))


def parse_address(text, kernel_bases):
    """The address `text` (str or bytes) stands for: hexadecimal with or without
    0x, 1 to FFFF; or parportN or /dev/parportN, whose base `kernel_bases()`
    gives (a list, or the sentence why there is none). An Invalid is
    returned, not raised, for a bad one: the caller says where it came from."""
    text = as_bytes(text)
    name = text[len(_DEV_FOLDER):] if text.startswith(_DEV_FOLDER) else text
    if name.startswith(_PORT_NAME):
        return _parse_port_name(text, name, kernel_bases)
    return _parse_hexadecimal(text)


def asked_once(kernel_bases):
    """`kernel_bases` called at its first call only."""
    answer = []

    def once():
        if not answer:
            answer.append(kernel_bases())
        return answer[0]

    return once


# The files.

def _home():
    home = os.environb.get(b"HOME")
    if home:
        return home
    try:
        import pwd
        return os.fsencode(pwd.getpwuid(os.getuid()).pw_dir)
    except (KeyError, ImportError):
        return b"/"


def _without_trailing_slashes(path):
    while len(path) > 1 and path.endswith(b"/"):
        path = path[:-1]
    return path


def _in_folder(folder):
    folder = _without_trailing_slashes(folder)
    return (b"" if folder == b"/" else folder) + _CONFIG_FILE


def config_files():
    """The configuration files to read, most important first, each once."""
    config_home = os.environb.get(b"XDG_CONFIG_HOME", b"")
    if not config_home.startswith(b"/"):
        config_home = _without_trailing_slashes(_home()) + b"/.config"
    files = [_in_folder(config_home)]
    config_dirs = os.environb.get(b"XDG_CONFIG_DIRS", b"") or b"/etc/xdg"
    for folder in config_dirs.split(b":"):
        if folder.startswith(b"/"):
            path = _in_folder(folder)
            if path not in files:
                files.append(path)
    return files


def shown_path(path):
    """`path` as the user would write it: the home folder as ~."""
    path = as_bytes(path)
    home = _without_trailing_slashes(_home())
    if (home != b"/" and len(path) > len(home) + 1 and path.startswith(home)
            and path[len(home):len(home) + 1] == b"/"):
        return "~" + shown(path[len(home):])
    return shown(path)


def _trimmed(text):
    return text.strip(b" \t")


def _is_comment(trimmed):
    return not trimmed or trimmed[0:1] in (b"#", b";")


def _value_of(written):
    """The value after the =: quotes keep together what they enclose and are
    dropped; # or ; outside them begins a comment; a comma outside them makes
    it a list, which no address is."""
    out = bytearray()
    is_list = False
    in_quotes = False
    for c in written:
        if c == 0x22:  # "
            in_quotes = not in_quotes
            continue
        if not in_quotes and c in b"#;":
            break
        if not in_quotes and c == 0x2C:  # ,
            is_list = True
        out.append(c)
    return _trimmed(bytes(out)), is_list


def read_config_text(text, shown_name, kernel_bases):
    """{index: (address)} of the keys the text sets, lpt1 as 0. Raises Invalid
    naming `shown_name` and the line."""
    if text.startswith(_BYTE_ORDER_MARK):
        text = text[len(_BYTE_ORDER_MARK):]
    found = {}
    given_on = {}
    section = None  # the name of the [ports] section as written, once in it
    lines = text.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if line.endswith(b"\r"):
            line = line[:-1]

        def fail(what):
            return Invalid("%s:%d: %s" % (shown_name, number, what))

        trimmed = _trimmed(line)
        if _is_comment(trimmed):
            continue
        not_ini = fail(quoted(trimmed) + ": not an INI line (each line is [section], key = value, "
                                         "or a comment after # or ;)")
        if trimmed[0:1] == b"[":
            close = trimmed.find(b"]")
            if close < 0 or not _is_comment(_trimmed(trimmed[close + 1:])):
                raise not_ini
            name = _trimmed(trimmed[1:close])
            if name.lower() != _SECTION:
                raise fail(shown(trimmed[:close + 1])
                           + ": unknown section (the file has one section, [ports])")
            section = name
            continue
        equals = trimmed.find(b"=")
        if equals < 0 or not _trimmed(trimmed[:equals]):
            raise not_ini
        key = _trimmed(trimmed[:equals])
        value, is_list = _value_of(trimmed[equals + 1:])
        if section is None:
            raise fail(shown(key) + " = " + quoted(value)
                       + ": outside [ports] (the keys stand under a line [ports])")
        heading = "[" + shown(section) + "] " + shown(key)
        source = heading + " = "
        if key.lower() not in _KEYS:
            raise fail(source + quoted(value) + ": unknown key; [ports] takes lpt1, lpt2 and lpt3")
        index = _KEYS.index(key.lower())
        if index in given_on:
            raise fail(heading + ": given twice, first on line %d" % given_on[index])
        given_on[index] = number
        if is_list:
            raise fail(source + quoted(value) + ": not one hexadecimal number; " + _ADDRESS_FORM)
        address = parse_address(value, kernel_bases)
        if isinstance(address, Invalid):
            raise fail(source + str(address))
        found[index] = address
    return found


def _cannot_read(path, why):
    return Invalid(shown_path(path) + ": cannot read the file: " + why)


def _contents(path, descriptor):
    import stat
    status = os.fstat(descriptor)
    if stat.S_ISDIR(status.st_mode):
        raise _cannot_read(path, os.strerror(21))  # EISDIR
    if not stat.S_ISREG(status.st_mode):
        raise _cannot_read(path, "not a regular file")
    too_large = "larger than 1 MiB, too large for a configuration file"
    if status.st_size > _LARGEST_FILE:
        raise _cannot_read(path, too_large)
    chunks = []
    size = 0
    while True:
        chunk = os.read(descriptor, 8192)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)
        size += len(chunk)
        if size > _LARGEST_FILE:
            raise _cannot_read(path, too_large)


def read_config_file(path, kernel_bases):
    """What the file at `path` sets ({} for a file that is not there)."""
    import errno
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as error:
        # Only a file that is not there sets nothing.
        if error.errno in (errno.ENOENT, errno.ENOTDIR):
            return {}
        raise _cannot_read(path, os.strerror(error.errno)) from None
    try:
        try:
            text = _contents(path, descriptor)
        except OSError as error:
            raise _cannot_read(path, os.strerror(error.errno)) from None
    finally:
        os.close(descriptor)
    return read_config_text(text, shown_path(path), kernel_bases)


def configured_addresses(kernel_bases):
    """The addresses of lpt1, lpt2 and lpt3 as the window starts with them:
    key by key from the most important file that sets it, else the defaults.
    Raises Invalid."""
    addresses = list(DEFAULT_ADDRESSES)
    given = set()
    for path in config_files():
        for index, address in read_config_file(path, kernel_bases).items():
            if index not in given:
                given.add(index)
                addresses[index] = address
    return addresses
