"""A parallel port's lines from Python: Port, its pulses and watch, and the
labs' drop-in ParallelPort."""

import _thread
import _signal  # signal itself imports enum: slow for an import that should be light
import time

from . import _config, _library, _lines
from ._library import PortError, library
from ._lines import DATA, STATUS
from ._text import quoted

_NS_PER_MS = 1_000_000
_SHORTEST_PULSE_MS = 0.1
_LONGEST_PULSE_MS = 3_600_000
_ENDING_SIGNALS = (_signal.SIGINT,)
_LAST_STRETCH_NS = 1_000_000  # the end of a pulse's wait, which Ctrl-C does not cut short


def _kernel_bases():
    """The base of each parportN (0 where there is none), or the sentence why
    the library cannot say."""
    import ctypes
    lib = library()
    if lib.bases is None:
        return str(lib.lacks("PortBases", "say at which addresses the kernel's parallel ports are"))
    while True:
        count = lib.bases(None, 0)
        if count > 4096:
            return "The port library %s names %d parallel ports, more than any kernel has." % (
                lib.path(), count)
        bases = (ctypes.c_ushort * count)()
        now = lib.bases(bases, count)
        if now <= count:
            return list(bases[:now])


def _configured_addresses():
    """lpt1-3 as the window has them; a ValueError naming the file and line."""
    try:
        return _config.configured_addresses(_config.asked_once(_kernel_bases))
    except _config.Invalid as error:
        raise ValueError(str(error)) from None


_PORT_FORMS = ("a port is lpt1, lpt2 or lpt3 (as the window has them), a hexadecimal address "
               "(378, 0xDC00), or parportN or /dev/parportN")


def _resolve(port):
    """The base address of the port named as velmoractl's -p takes it, or an int."""
    if isinstance(port, int) and not isinstance(port, bool):
        if not 1 <= port <= 0xFFFF:
            raise ValueError("port %r: out of range (1 to 0xFFFF)" % port)
        return port
    if not isinstance(port, str):
        raise ValueError("port %r: not a port (lpt1, lpt2 or lpt3; a hexadecimal address as "
                         "\"dc00\"; parportN or /dev/parportN; or an int address)" % (port,))
    if len(port) == 4 and port[:3].lower() == "lpt" and port[3] in "123":
        return _configured_addresses()[int(port[3]) - 1]
    if port[:3].lower() == "lpt" or (port.startswith("/dev/") and
                                      not port.startswith("/dev/parport")):
        raise ValueError("-p " + quoted(port) + ": no port form; " + _PORT_FORMS)
    address = _config.parse_address(port, _config.asked_once(_kernel_bases))
    if isinstance(address, _config.Invalid):
        raise ValueError("-p " + str(address))
    return address


# One lock a port address: the changes of all threads of this process to one
# port come one after another, so that none loses another's bit.
_port_locks = {}
_port_locks_lock = _thread.allocate_lock()


def _lock_of(base):
    with _port_locks_lock:
        return _port_locks.setdefault(base, _thread.allocate_lock())


class _TimerSlack:
    """Linux wakes a sleeping thread up to its timer slack (50 us by default)
    after the time asked; the slack is per thread. A pulse's wait asks for
    the least slack while it waits and gives the earlier one back after."""

    def __init__(self):
        import ctypes
        try:
            self._prctl = ctypes.CDLL(None).prctl
            self._prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_ulong]
            self._prctl.restype = ctypes.c_int
        except AttributeError:
            self._prctl = None

    def least(self):
        """Sets this thread's slack to 1 ns; returns the earlier one (or None)."""
        if self._prctl is None:
            return None
        earlier = self._prctl(30, 0, 0, 0, 0)  # PR_GET_TIMERSLACK
        self._prctl(29, 1, 0, 0, 0)  # PR_SET_TIMERSLACK
        return earlier if earlier > 0 else None

    def restore(self, earlier):
        if earlier is not None:
            self._prctl(29, earlier, 0, 0, 0)


_slack = None


def _sleep_until(deadline_ns):
    """Sleeps until `deadline_ns` on the monotonic clock. time.sleep sleeps to
    an absolute deadline itself (clock_nanosleep with TIMER_ABSTIME); a signal
    handler that raises (Ctrl-C) ends the wait."""
    left = deadline_ns - time.monotonic_ns()
    while left > 0:
        time.sleep(left / 1e9)
        left = deadline_ns - time.monotonic_ns()


def _wait_until(deadline_ns, taking_ctrl_c):
    """Sleeps until `deadline_ns` on the monotonic clock with Ctrl-C blocked.
    With `taking_ctrl_c`, the sleep is sigtimedwait for it, so a Ctrl-C that
    comes just before the sleep begins is not missed (time.sleep would sleep
    on through it); Python's handler for it runs here at once, and the
    KeyboardInterrupt it raises ends the wait. An ignored Ctrl-C, or a handler
    that does not raise, leaves the wait going on. Without (the caller had
    blocked Ctrl-C itself), Ctrl-C stays pending for the caller.

    The last millisecond is time.sleep's absolute clock_nanosleep, which wakes
    closer to the deadline than sigtimedwait's timeout; a Ctrl-C in it stays
    pending until the caller unblocks it."""
    if taking_ctrl_c:
        left = deadline_ns - _LAST_STRETCH_NS - time.monotonic_ns()
        while left > 0:
            taken = _signal.sigtimedwait(_ENDING_SIGNALS, left / 1e9)
            if taken is not None:
                _signal.pthread_sigmask(_signal.SIG_UNBLOCK, _ENDING_SIGNALS)
                try:
                    _signal.raise_signal(taken.si_signo)
                finally:
                    _signal.pthread_sigmask(_signal.SIG_BLOCK, _ENDING_SIGNALS)
            left = deadline_ns - _LAST_STRETCH_NS - time.monotonic_ns()
    _sleep_until(deadline_ns)


def _least_slack():
    global _slack
    if _slack is None:
        _slack = _TimerSlack()
    return _slack


class _PutBack:
    """The lines of one pulse that go back to their earlier levels."""

    __slots__ = ("port", "deadline", "mask", "earlier", "done")

    def __init__(self, port, deadline, mask, earlier):
        self.port = port
        self.deadline = deadline
        self.mask = mask
        self.earlier = earlier
        self.done = False

    def __lt__(self, other):
        return self.deadline < other.deadline


class _PutBacks:
    """The put-backs of the pulses that did not wait, done by one worker
    thread at their deadlines, or at once by close() and at the
    interpreter's exit."""

    def __init__(self):
        self._ready = None  # a threading.Condition from the first pulse on
        self._queue = []
        self._started = _thread.allocate_lock()

    def add(self, put_back):
        import heapq
        if self._ready is None:
            self._start()
        with self._ready:
            heapq.heappush(self._queue, put_back)
            self._ready.notify()

    def _start(self):
        import atexit
        import threading
        with self._started:
            if self._ready is None:
                ready = threading.Condition()
                threading.Thread(target=self._run, args=(ready,), name="velmora put-backs",
                                 daemon=True).start()
                atexit.register(self.now)
                self._ready = ready

    def _run(self, ready):
        import heapq
        _least_slack().least()  # this thread is ours: kept for its whole life
        while True:
            with ready:
                if not self._queue:
                    ready.wait()
                    continue
                left = self._queue[0].deadline - time.monotonic_ns()
                if left > 0:
                    ready.wait(left / 1e9)
                    continue
                # Done holding the queue, so that close() returns only when
                # its port's lines are back.
                put_back = heapq.heappop(self._queue)
                put_back.port._put_back(put_back, in_worker=True)

    def now(self, port=None):
        """Puts back at once the pending lines of `port`, or of all ports."""
        import heapq
        if self._ready is None:
            return  # no pulse has been left to the worker
        with self._ready:
            due = [p for p in self._queue if port is None or p.port is port]
            self._queue = [p for p in self._queue if not (port is None or p.port is port)]
            heapq.heapify(self._queue)
        due.sort()
        failure = None
        for put_back in due:
            try:
                put_back.port._put_back(put_back)
            except PortError as error:
                failure = failure or error
        if failure is not None:
            raise failure


_put_backs = _PutBacks()


class Port:
    """One parallel port: its data lines d0..d7 to set, its status lines ack,
    busy, paperout, select and error to read.

    `port` is what velmoractl's -p takes: "lpt1" (the default), "lpt2" or
    "lpt3" as the window has them (velmora.conf, else 0x378, 0x278, 0x3BC); a
    hexadecimal address as "dc00" or "0xDC00"; "parportN" or "/dev/parportN",
    the kernel's port; or an int address, 1 to 0xFFFF. A bad one is a
    ValueError. Creating a Port reads and writes nothing: each call tries the
    port afresh, and a failure of the port raises PortError.

    A line's value is the pin's electrical level: 1 high, 0 low (True and
    False are taken too). Changes from several threads of this process to
    one port come one after another, so threads setting different lines lose
    no bit.

    A Port is a context manager; leaving it (or close()) puts back at once
    the lines of pulses that are still pending.
    """

    __slots__ = ("_base", "_lock", "_closed", "_failure")

    def __init__(self, port="lpt1"):
        self._base = _resolve(port)
        self._lock = _lock_of(self._base)
        self._closed = False
        self._failure = None  # a put-back's failure in the worker, for the next call

    def __repr__(self):
        return "velmora.Port(0x%X)" % self._base

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        """Puts back at once the lines of this port's pending pulses; the port
        takes no calls after. Raises PortError when a put-back fails."""
        if self._closed:
            return
        self._closed = True
        _put_backs.now(self)
        self._raise_failure()

    @property
    def address(self):
        """The port's base address, an int (the data register; status at + 1)."""
        return self._base

    @property
    def data(self):
        """The data register, d0 in bit 0: reading it is one read of the port,
        an int 0-255; setting it is one write of the whole byte."""
        self._usable()
        return self._read(DATA)

    @data.setter
    def data(self, value):
        # The path of every event code: kept short.
        if type(value) is not int or not 0 <= value <= 0xFF:
            value = _lines.byte("data", value)
        if self._closed or self._failure is not None:
            self._usable()
        lib = _library._loaded or library()
        if lib.change is not None:
            # One access, which the library's claim orders among the changes
            # of every thread and program; the lock is for changes that are a
            # read and a write of their own.
            lib.bare_out(self._base, value)
            error = lib.error_now()
        else:
            with self._lock:
                lib.bare_out(self._base, value)
                error = lib.error_now()
        if error is not None:
            raise _library.failure(error)

    def set(self, data=None, **lines):
        """Sets data lines by one change of the port (PortChange: read, change,
        write under one claim), so the other data lines keep their level:
        set(d0=1, d3=0). data=0xNN sets the whole byte. Returns the byte the
        data register then holds. ValueError for a bad line or value,
        before anything is read or written."""
        clear, bits = _lines.changes("set", data, lines)
        self._usable()
        with self._lock:
            return self._change(clear, bits)

    def get(self, *lines):
        """The levels of the lines named (all thirteen for none), read from the
        registers that hold them, each once, so all are of one instant: a dict
        in pin order, or an int for one line: get("ack") -> 1."""
        asked = _lines.find_lines(lines)
        self._usable()
        registers = self._read_registers(asked)
        levels = {line.name: _lines.level_of(line, registers[line.register]) for line in asked}
        if len(lines) == 1:
            return levels[asked[0].name]
        return levels

    def pulse(self, ms, data=None, *, wait=True, **lines):
        """Sets the lines (as set() does) for `ms` milliseconds (0.1 to
        3600000), then puts back the lines the pulse changed, to their earlier
        levels, and only those: a line that another thread or program set
        meanwhile keeps its level. pulse(10, data=0x20) sends an event code;
        pulse(10, d5=1) one line.

        The wait is to a deadline on the monotonic clock. With wait=True the
        call returns when the lines are back; Ctrl-C in the wait puts them back
        at once, then KeyboardInterrupt goes on. With wait=False it returns at
        once and a worker thread puts them back at the deadline; close() and
        the interpreter's exit put them back at once if they come first.
        While the script keeps Python busy, the worker may wake late by up to
        Python's switch interval (sys.getswitchinterval()); a put-back that
        fails there raises its PortError at the port's next call. Pulses on
        different lines may overlap.
        """
        ms = _lines.milliseconds("pulse", ms, _SHORTEST_PULSE_MS, _LONGEST_PULSE_MS)
        clear, bits = _lines.changes("pulse", data, lines)
        self._usable()
        lib = library()
        if lib.read is None:
            raise lib.lacks("PortRead", "read the port")
        # Ctrl-C waits until the put-back is sure to follow: no moment in
        # which the lines are set and nothing will put them back.
        signals = _signal.pthread_sigmask(_signal.SIG_BLOCK, _ENDING_SIGNALS)
        try:
            with self._lock:
                earlier = lib.read(self._base)
                if lib.change is not None:
                    now = lib.change(self._base, clear, bits)
                else:
                    now = (earlier & ~clear | bits) & 0xFF
                    lib.out(self._base, now)
                # From the write's return on: the lines are set by then, so
                # the pulse is never shorter than asked, even when this
                # thread is preempted between the read and the write.
                start = time.monotonic_ns()
        except BaseException:
            _signal.pthread_sigmask(_signal.SIG_SETMASK, signals)
            raise
        put_back = _PutBack(self, start + round(ms * _NS_PER_MS), (clear | bits) & (earlier ^ now),
                            earlier)
        if not wait:
            _put_backs.add(put_back)
            _signal.pthread_sigmask(_signal.SIG_SETMASK, signals)
            return
        try:
            slack = _least_slack()
            earlier_slack = slack.least()
            try:
                _wait_until(put_back.deadline, taking_ctrl_c=_signal.SIGINT not in signals)
            finally:
                slack.restore(earlier_slack)
        finally:
            # Still with Ctrl-C blocked: a second one cannot cut the put-back
            # short, and comes as its KeyboardInterrupt once the lines are back.
            try:
                self._put_back(put_back)
            finally:
                _signal.pthread_sigmask(_signal.SIG_SETMASK, signals)

    def watch(self, *lines, interval=1, count=None):
        """Yields (time, line, value) for each change of the lines named (all
        thirteen for none), reading every `interval` milliseconds (1 to 10000)
        at fixed times. `time` is time.monotonic()'s, of the read that saw the
        change; several changes of one read come in pin order. The starting
        state gives no event. Ends after `count` changes, or when the caller
        stops iterating.

            for t, line, value in port.watch("ack", count=1): ...
        """
        asked = _lines.find_lines(lines)
        interval = _lines.milliseconds("interval", interval, 1, 10000)
        if count is not None:
            number = _lines.whole_number(count)
            if number is None:
                raise ValueError("count %r: not a whole number (1 to 1000000000 changes)"
                                 % (count,))
            count = number
            if not 1 <= count <= 1_000_000_000:
                raise ValueError("count %r: out of range (1 to 1000000000 changes)" % count)
        self._usable()
        return self._watch(asked, round(interval * _NS_PER_MS), count)

    def _watch(self, asked, interval, count):
        before = self._read_registers(asked)
        changes = 0
        # Reads at fixed times, so that the interval does not grow by the
        # work; after a stall (a suspended machine) from the read on.
        next_read = time.monotonic_ns()
        while True:
            next_read += interval
            if time.monotonic_ns() - next_read > interval:
                next_read = time.monotonic_ns() + interval
            _sleep_until(next_read)
            when = time.monotonic()
            now = self._read_registers(asked)
            for line in asked:
                level = _lines.level_of(line, now[line.register])
                if level != _lines.level_of(line, before[line.register]):
                    yield when, line.name, level
                    changes += 1
                    if changes == count:
                        return
            before = now

    # Below: the port's accesses.

    def _usable(self):
        if self._closed:
            raise ValueError("the port 0x%X is closed" % self._base)
        self._raise_failure()

    def _raise_failure(self):
        if self._failure is not None:
            failure, self._failure = self._failure, None
            raise failure

    def _read(self, register):
        lib = library()
        if lib.read is None:
            raise lib.lacks("PortRead", "read the port")
        return lib.read(_lines.address_of(register, self._base))

    def _read_registers(self, asked):
        registers = [0, 0]
        if any(line.register == STATUS for line in asked):
            registers[STATUS] = self._read(STATUS)
        if any(line.register == DATA for line in asked):
            registers[DATA] = self._read(DATA)
        return registers

    def _change(self, clear, bits):
        """One change of the data register: PortChange, or with a library that
        lacks it PortRead then PortOut (PortOut alone for a whole byte).
        Called holding the port's lock."""
        lib = library()
        if lib.change is not None:
            return lib.change(self._base, clear, bits)
        now = 0
        if (clear | bits) != 0xFF:
            now = self._read(DATA)
        value = (now & ~clear | bits) & 0xFF
        lib.out(self._base, value)
        return value

    def _put_back(self, put_back, in_worker=False):
        with self._lock:
            if put_back.done:
                return
            put_back.done = True
            if not put_back.mask:
                return
            mask, earlier = put_back.mask, put_back.earlier
            try:
                self._change(mask & ~earlier, mask & earlier)
            except PortError as error:
                if not in_worker:
                    raise
                self._failure = error


class ParallelPort:
    """The method names that lab scripts already call, on a Port:

        port = velmora.ParallelPort(0x378)   # or "lpt1", "/dev/parport0", ...
        port.setData(0x20)
        port.setPin(2, 1)

    `address` takes what Port takes. Pins are DB-25 pins: 2-9 are the data
    lines d0..d7, which setPin sets; readPin also reads the status pins 10-13
    and 15. A level is the pin's electrical level (1 high, 0 low).
    """

    __slots__ = ("_port",)

    def __init__(self, address="lpt1"):
        self._port = Port(address)

    @property
    def port(self):
        """The Port beneath, for what the drop-in has no name for (pulse, watch)."""
        return self._port

    def setData(self, data):
        """Writes the whole data byte (pins 2-9), 0-255."""
        self._port.data = data

    def readData(self):
        """The data byte (pins 2-9) as the port holds it, 0-255."""
        return self._port.data

    def setPin(self, pin, state):
        """Sets one data pin, 2-9, high (1, True) or low (0, False); the other
        pins keep their level."""
        line = _pin_line(pin, "2-9 to set")
        if line.register != DATA:
            raise ValueError("pin %r: an input pin (%s), which cannot be set (only pins 2-9)"
                             % (pin, line.name))
        self._port.set(**{line.name: state})

    def readPin(self, pin):
        """The level of pin 2-13 or 15: 1 high, 0 low."""
        return self._port.get(_pin_line(pin, "2-13 and 15").name)


def _pin_line(pin, pins):
    line = _lines.BY_PIN.get(_lines.whole_number(pin))
    if line is None:
        raise ValueError("pin %r: no such pin (%s)" % (pin, pins))
    return line


def report():
    """The port library's report on the machine's parallel ports and on the
    addresses of lpt1, lpt2 and lpt3, as `velmoractl list` prints it: a text
    of several lines. PortError where the library cannot report."""
    import ctypes
    addresses = _configured_addresses()
    lib = library()
    if lib.report is None:
        raise lib.lacks("PortReport", "say which parallel ports this machine has")
    values = (ctypes.c_ushort * len(addresses))(*addresses)
    text = lib.report(values, len(addresses))
    if text is None:
        raise PortError("The port library %s gave no report." % lib.path())
    text = text.decode("utf-8", "replace")
    return text if text.endswith("\n") else text + "\n"


def bases():
    """The kernel's parallel ports as {N: base address} for each parportN that
    has one: {0: 0xDC00, 2: 0x378}. PortError where the library cannot say."""
    found = _kernel_bases()
    if isinstance(found, str):
        raise PortError(found)
    return {n: base for n, base in enumerate(found) if base}
