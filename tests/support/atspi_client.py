"""What the tests of the built programs through the desktop's accessibility
stack share: a D-Bus session bus of the test's own, the accessibility bus
started by at-spi-bus-launcher with accessibility on, and a client's view of
a program over AT-SPI with Debian's GObject bindings: its frame, the tree
walked and read whole, states, places, actions and the "checked"
announcements as a screen reader hears them.

Import it with bytecode off (sys.dont_write_bytecode), from Debian's
/usr/bin/python3, which has the gi module.
"""

import os
import select
import subprocess
import warnings

from velmora_session import TITLE, check, run_sessions, wait_for

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402 (after the version)

# Debian 12's bindings mark the action's names deprecated, with nothing in
# their place yet.
warnings.filterwarnings("ignore", r"Atspi\.Action\.get_action_", DeprecationWarning)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Long enough on a loaded machine; nothing fails for being slow within it.
TIMEOUT = 30.0


def start_session_bus(session):
    """A session bus of the test's own; returns its address."""
    with open(os.path.join(session.scratch, "dbus.log"), "a") as log:
        bus = session.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=log)
    ready, _, _ = select.select([bus.stdout], [], [], TIMEOUT)
    check(ready, "dbus-daemon did not report its address")
    address = bus.stdout.readline().decode().strip()
    check(address.startswith("unix:"), f"dbus-daemon reported {address!r}")
    return address


def a11y_enabled(address):
    """Whether the session bus's accessibility bus says it is on, asked
    without starting a launcher of the bus's own through activation."""
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    try:
        reply = connection.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.a11y.Status", "IsEnabled")), None,
            Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
        return reply.unpack()[0]
    except GLib.Error:
        return False
    finally:
        connection.close_sync(None)


def start_accessibility(session):
    """The session bus and the accessibility bus, on before the program
    starts: Qt turns its bridge on only if it finds it on at start."""
    address = start_session_bus(session)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ["DISPLAY"] = session.display
    with open(os.path.join(session.scratch, "at-spi.log"), "a") as log:
        session.spawn([LAUNCHER, "--launch-immediately", "--a11y=1"], env=session.env(),
                      stdout=log, stderr=log)
    wait_for("the accessibility bus to be on", lambda: a11y_enabled(address), timeout=TIMEOUT)


def fresh(accessible):
    """The object as it is now, not as the client last cached it."""
    accessible.clear_cache()
    return accessible


def states(accessible):
    return {s.value_nick for s in fresh(accessible).get_state_set().get_states()}


def extents(obj):
    e = Atspi.Component.get_extents(obj, Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def walk(accessible):
    yield accessible
    for k in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(k)
        if child is not None:
            yield from walk(child)


def application_of(process):
    """The program's application on the accessibility bus, by process id."""
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        try:
            if app is not None and app.get_process_id() == process.pid:
                return app
        except GLib.Error:
            continue  # an application that went away meanwhile
    return None


def read_everything(app):
    """All a screen reader may ask of every object; returns how many."""
    count = 0
    for obj in walk(app):
        count += 1
        obj.get_name(), obj.get_description(), obj.get_role(), obj.get_role_name()
        obj.get_state_set().get_states(), obj.get_attributes()
        for relation in obj.get_relation_set():
            [relation.get_target(k).get_name() for k in range(relation.get_n_targets())]
        interfaces = obj.get_interfaces()
        if "Component" in interfaces:
            Atspi.Component.get_extents(obj, Atspi.CoordType.SCREEN)
        if "Action" in interfaces:
            for k in range(Atspi.Action.get_n_actions(obj)):
                Atspi.Action.get_action_name(obj, k)
                Atspi.Action.get_action_description(obj, k)
                Atspi.Action.get_key_binding(obj, k)
        if "Text" in interfaces:
            Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))
    return count


def do_action(obj, name):
    """Does the action of that name, as a screen reader's command would."""
    check("Action" in obj.get_interfaces(), f"{obj.get_name()} has no actions")
    names = [Atspi.Action.get_action_name(obj, k) for k in range(Atspi.Action.get_n_actions(obj))]
    check(name in names, f"{obj.get_name()} offers {names}, not {name}")
    check(Atspi.Action.do_action(obj, names.index(name)), f"{obj.get_name()}'s {name} refused")


class CheckedEvents:
    """The "checked" changes the program announces, as a screen reader hears."""

    def __init__(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:state-changed:checked")

    def on_event(self, event):
        self.heard.append((event.source.get_name(), event.detail1))

    def forget(self):
        """Takes in what has come so far, and forgets it."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        self.heard.clear()

    def wait_for(self, what):
        def heard():
            GLib.MainContext.default().iteration(False)
            return what in self.heard
        wait_for(f"the announcement {what}", heard, timeout=TIMEOUT, interval=0.02)

    def close(self):
        self.listener.deregister("object:state-changed:checked")


def find_frame(app, title=TITLE):
    """The program's application and its window on the accessibility bus."""
    accessible = wait_for("the program on the accessibility bus",
                          lambda: application_of(app.process), timeout=TIMEOUT)
    frame = wait_for(f"the frame {title!r}", lambda: next(
        (o for o in walk(accessible) if o.get_role() == Atspi.Role.FRAME
         and o.get_name() == title), None), timeout=TIMEOUT)
    return accessible, frame


def run_accessibility(prefix, artifacts, checks, *args):
    """Runs each of `checks`, given the session and `args`, in one X session
    with the accessibility bus up; the exit status of run_sessions."""
    def accessibility(session):
        start_accessibility(session)
        for run in checks:
            run(session, *args)

    return run_sessions(prefix, artifacts,
                        ("xwininfo", "xwd", "convert", "dbus-daemon", LAUNCHER),
                        [("accessibility", accessibility)], errors=(GLib.Error,))
