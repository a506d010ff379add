#!/usr/bin/python3
"""Stand-ins for logind and NetworkManager on a private system bus.

    DBUS_SYSTEM_BUS_ADDRESS=... fake_system_services.py

Owns org.freedesktop.login1 (the manager, with GetSession and
PrepareForSleep, and one session with its LockedHint) and
org.freedesktop.NetworkManager (State and Connectivity, with both the
standard and NetworkManager's own PropertiesChanged). Prints "ready" once
both names are owned, then reads one command a line from standard input and
answers "ok" after the signals went out:

    sleep | resume | lock | unlock | offline | online
"""

import sys
import threading

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOGIN = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
NM = "org.freedesktop.NetworkManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
NM_STATE_DISCONNECTED, NM_STATE_CONNECTED_GLOBAL = 20, 70
NM_CONNECTIVITY_NONE, NM_CONNECTIVITY_FULL = 1, 4


class Manager(dbus.service.Object):
    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, _session_id):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, _pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SESSION_PATH)
        self.locked = False

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SESSION and name == "LockedHint":
            return dbus.Boolean(self.locked)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"LockedHint": dbus.Boolean(self.locked)} if interface == SESSION else {}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set_locked(self, locked):
        self.locked = locked
        self.PropertiesChanged(SESSION, {"LockedHint": dbus.Boolean(locked)}, [])


class NetworkManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/NetworkManager")
        self.values = {}
        self.set_online(True, emit=False)

    def props(self):
        return {name: dbus.UInt32(value) for name, value in self.values.items()}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props() if interface == NM else {}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def nm_properties_changed(self):
        """NetworkManager's own PropertiesChanged (on its interface), which GIO's network monitor follows."""
        message = dbus.lowlevel.SignalMessage("/org/freedesktop/NetworkManager", NM, "PropertiesChanged")
        message.append(dbus.Dictionary(self.props(), signature="sv"), signature="a{sv}")
        self.connection.send_message(message)

    def set_online(self, online, emit=True):
        self.values = {
            "State": NM_STATE_CONNECTED_GLOBAL if online else NM_STATE_DISCONNECTED,
            "Connectivity": NM_CONNECTIVITY_FULL if online else NM_CONNECTIVITY_NONE,
            "Metered": 4,
        }
        if emit:
            self.PropertiesChanged(NM, self.props(), [])
            self.nm_properties_changed()


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    login_name = dbus.service.BusName(LOGIN, bus)
    nm_name = dbus.service.BusName(NM, bus)
    manager = Manager(bus, "/org/freedesktop/login1")
    session = Session(bus)
    network = NetworkManager(bus)
    commands = {
        "sleep": lambda: manager.PrepareForSleep(True),
        "resume": lambda: manager.PrepareForSleep(False),
        "lock": lambda: session.set_locked(True),
        "unlock": lambda: session.set_locked(False),
        "offline": lambda: network.set_online(False),
        "online": lambda: network.set_online(True),
    }
    loop = GLib.MainLoop()

    def run(command):
        action = commands.get(command)
        if action:
            action()
        bus.flush()
        print("ok" if action else "unknown " + command, flush=True)
        return GLib.SOURCE_REMOVE

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(run, line.strip())
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    print("ready", flush=True)
    loop.run()
    del login_name, nm_name


if __name__ == "__main__":
    main()
