"""How an error line shows what the user wrote: one line, readable, the same
as the programs show it (control characters and bytes that are not UTF-8 as
\\xNN)."""


def as_bytes(text):
    """`text` (str or bytes) as the bytes a C program would have been given."""
    if isinstance(text, bytes):
        return text
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogatepass")


def _utf8_length(value, k):
    """The length of the UTF-8 sequence at value[k], 0 where it is not one
    (or is one of the C1 control characters, U+0080 to U+009F)."""

    def continues(i, low, high):
        return k + i < len(value) and low <= value[k + i] <= high

    lead = value[k]
    if 0xC2 <= lead <= 0xDF:
        low = 0xA0 if lead == 0xC2 else 0x80
        return 2 if continues(1, low, 0xBF) else 0
    if 0xE0 <= lead <= 0xEF:
        low = 0xA0 if lead == 0xE0 else 0x80
        high = 0x9F if lead == 0xED else 0xBF
        return 3 if continues(1, low, high) and continues(2, 0x80, 0xBF) else 0
    if 0xF0 <= lead <= 0xF4:
        low = 0x90 if lead == 0xF0 else 0x80
        high = 0x8F if lead == 0xF4 else 0xBF
        ok = continues(1, low, high) and continues(2, 0x80, 0xBF) and continues(3, 0x80, 0xBF)
        return 4 if ok else 0
    return 0


def shown(value):
    """`value` (str or bytes) as an error line shows it."""
    value = as_bytes(value)
    parts = []
    k = 0
    while k < len(value):
        byte = value[k]
        if 0x20 <= byte < 0x7F:
            parts.append(chr(byte))
            k += 1
            continue
        length = _utf8_length(value, k) if byte >= 0x80 else 0
        if length:
            parts.append(value[k:k + length].decode("utf-8"))
            k += length
            continue
        parts.append("\\x%02x" % byte)
        k += 1
    return "".join(parts)


def quoted(value):
    """shown(value) in double quotes."""
    return '"' + shown(value) + '"'
