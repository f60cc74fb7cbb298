"""The port library libportio.so, loaded on first use as the programs load it:
by its file name through the dynamic loader, so that a stand-in first on
LD_LIBRARY_PATH takes its place; where the loader finds none, the copy
installed beside this package, then the Debian package's.

Each routine's argument and result types are declared once, here, and every
failure becomes a PortError through one function.
"""

import _thread
import os

LIBRARY_NAME = "libportio.so"


class PortError(OSError):
    """The port failed: its text is the port library's sentence saying why
    and what to do about it. Nothing is retried; the next call tries the port
    afresh."""


class _Library:
    def __init__(self, cdll):
        import ctypes
        self._cdll = cdll
        self._path = None
        self.last_error = self._find("PortLastError", ctypes.c_char_p, [])
        check = _checker(self.last_error) if self.last_error is not None else None
        try:
            cdll.PortOut
        except AttributeError as error:
            raise PortError("The port library %s has no routine PortOut: %s."
                            % (self.path(), error)) from None
        self.out = self._find("PortOut", None, [ctypes.c_ushort, ctypes.c_ubyte], check)
        # For the path of every event code, Port.data: PortOut without the
        # errcheck hook, and a PortLastError that always answers, which the
        # caller tests itself and hands to failure(). Half the cost of a
        # write through the hook is the hook.
        self.bare_out = cdll["PortOut"]
        self.bare_out.restype = None
        self.bare_out.argtypes = [ctypes.c_ushort, ctypes.c_ubyte]
        self.error_now = self.last_error if self.last_error is not None else _no_error
        self.read = self._find("PortRead", ctypes.c_ubyte, [ctypes.c_ushort], check)
        self.change = self._find("PortChange", ctypes.c_ubyte,
                                 [ctypes.c_ushort, ctypes.c_ubyte, ctypes.c_ubyte], check)
        self.report = self._find("PortReport", ctypes.c_char_p,
                                 [ctypes.POINTER(ctypes.c_ushort), ctypes.c_uint])
        self.bases = self._find("PortBases", ctypes.c_uint,
                                [ctypes.POINTER(ctypes.c_ushort), ctypes.c_uint])

    def _find(self, name, restype, argtypes, errcheck=None):
        try:
            routine = getattr(self._cdll, name)
        except AttributeError:
            return None
        routine.restype = restype
        routine.argtypes = argtypes
        if errcheck is not None:
            routine.errcheck = errcheck
        return routine

    def path(self):
        """The library's file as the loader found it."""
        if self._path is None:
            self._path = _loaded_path(self._cdll, self._cdll._name) or self._cdll._name
        return self._path

    def lacks(self, routine, what):
        return PortError("The port library %s has no routine %s, so it cannot %s."
                         % (self.path(), routine, what))


def failure(error):
    """The one place where a failure of the library becomes an exception:
    PortLastError's sentence as a PortError."""
    return PortError(error.decode("utf-8", "replace"))


def _no_error():
    return None


def _checker(last_error):
    """The errcheck of each routine that reports through PortLastError."""

    def check(result, routine, arguments):
        error = last_error()
        if error is not None:
            raise failure(error)
        return result

    return check


def _loaded_path(cdll, name):
    """The library's folder as the loader has it, and its file name: the path
    the programs name it by."""
    import ctypes
    try:
        dlinfo = ctypes.CDLL(None).dlinfo
    except AttributeError:
        return None
    dlinfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    origin = ctypes.create_string_buffer(4096)
    if dlinfo(cdll._handle, 6, origin) != 0:  # RTLD_DI_ORIGIN
        return None
    return os.fsdecode(origin.value) + "/" + os.path.basename(name)


def _places():
    """Where the library is looked for: by its name through the loader; where
    that finds none, beside the installed package (cmake --install writes
    velmora._install, which says where), then in the Debian package's private
    folder."""
    yield LIBRARY_NAME
    try:
        from . import _install
    except ImportError:
        pass
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        yield os.path.normpath(os.path.join(here, _install.LIBRARY_DIR, LIBRARY_NAME))
    import sysconfig
    multiarch = sysconfig.get_config_var("MULTIARCH")
    yield os.path.join("/usr/lib", multiarch or "", "velmora", LIBRARY_NAME)


def _load():
    import ctypes
    errors = []
    for place in _places():
        try:
            cdll = ctypes.CDLL(place)
        except OSError as error:
            errors.append(str(error))
            continue
        return _Library(cdll)
    raise PortError("Cannot load the port library %s: not by its name through the dynamic "
                    "loader (LD_LIBRARY_PATH and the system's folders), nor from where it is "
                    "installed: %s." % (LIBRARY_NAME, "; ".join(errors)))


_loaded = None
_loading = _thread.allocate_lock()


def library():
    """The port library, loaded at the first call."""
    global _loaded
    if _loaded is None:
        with _loading:
            if _loaded is None:
                _loaded = _load()
    return _loaded
