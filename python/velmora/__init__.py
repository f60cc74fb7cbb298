"""The lines of a PC parallel port from Python: event markers for EEG and
physiology amplifiers, response boxes on the status lines.

    import velmora
    with velmora.Port("lpt1") as port:     # as the window has lpt1
        port.pulse(10, data=0x20)          # event code 0x20 for 10 ms
        port.set(d0=1)                     # one line; the others keep their level
        port.get("ack")                    # a status line's level, 1 or 0

The port library libportio.so does the work, as for the window and
velmoractl: through the kernel's ppdev (group lp), claiming the port only
around each access, so the printer driver lp may stay loaded. It is looked up
by its file name, so a stand-in first on LD_LIBRARY_PATH (the recording or
the simulated library) takes its place.

Line names are velmoractl's: d0..d7 (pins 2-9), ack (10), busy (11),
paperout (12), select (13), error (15); a value is the pin's electrical level.
A bad argument is a ValueError, raised before anything is read or written; a
failure of the port is a PortError, whose text is the library's sentence.

Port         one port: data, set, get, pulse, watch
ParallelPort the method names lab scripts call: setData, readData, setPin, readPin
PortError    the port failed (an OSError)
report()     the library's report on the machine's ports, as velmoractl list
bases()      the kernel's ports, {N: base address of parportN}
"""

from ._library import PortError
from ._port import ParallelPort, Port, bases, report

__version__ = "1.0"

# Shown as velmora.Port, not by the module that defines it.
for _public in (ParallelPort, Port, PortError, bases, report):
    _public.__module__ = __name__
del _public

__all__ = ["ParallelPort", "Port", "PortError", "bases", "report", "__version__"]
