#!/usr/bin/python3
"""A keyboard for a test desktop (scripts/wayland-session), as a user's would be: one remote
keyboard held for the whole run (KWin: the portal's RemoteDesktop; Mutter: its own RemoteDesktop
API; sway: wtype, one virtual keyboard per tap). Reads one command a line from standard input and
answers "ok" (or "error: WHY") on standard output once the desktop took it:

    down KEY    up KEY    tap KEY [ATTEMPT]        KEY: a, b, c, alt, space

wtype's keyboard is new for each tap, and a client may not have its key map yet when the key comes:
the nth attempt of a tap waits n times 100 ms after the keyboard's arrival.

Ends at the end of its input.
"""
import os
import subprocess
import sys

from gi.repository import Gio, GLib

EVDEV = {"a": 30, "b": 48, "c": 46, "alt": 56, "space": 57}
KEYSYM = {"a": "a", "b": "b", "c": "c", "alt": "Alt_L", "space": "space"}

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
PORTAL_REMOTE = "org.freedesktop.portal.RemoteDesktop"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"


class PortalKeyboard:
    """The portal's RemoteDesktop session with a keyboard (KWin answers without a dialog)."""

    def __init__(self, bus):
        self.bus = bus
        self.sender = bus.get_unique_name()[1:].replace(".", "_")
        self.tokens = 0
        results = self.request("CreateSession", lambda token: GLib.Variant(
            "(a{sv})", ({"handle_token": GLib.Variant("s", token),
                         "session_handle_token": GLib.Variant("s", token)},)))
        self.session = results["session_handle"]
        self.request("SelectDevices", lambda token: GLib.Variant(
            "(oa{sv})", (self.session, {"handle_token": GLib.Variant("s", token),
                                        "types": GLib.Variant("u", 1)})))
        self.request("Start", lambda token: GLib.Variant(
            "(osa{sv})", (self.session, "", {"handle_token": GLib.Variant("s", token)})))

    def request(self, method, make_args):
        """Calls a portal method that answers through a Request object; its results, or exits."""
        self.tokens += 1
        token = f"keys{self.tokens}"
        path = f"{PORTAL_PATH}/request/{self.sender}/{token}"
        loop = GLib.MainLoop()
        answer = {}

        def on_response(_bus, _sender, _path, _iface, _signal, params):
            answer["code"], answer["results"] = params.unpack()
            loop.quit()

        sub = self.bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
                                        Gio.DBusSignalFlags.NONE, on_response)
        self.bus.call_sync(PORTAL, PORTAL_PATH, PORTAL_REMOTE, method, make_args(token), None,
                           Gio.DBusCallFlags.NONE, -1, None)
        GLib.timeout_add_seconds(20, loop.quit)
        loop.run()
        self.bus.signal_unsubscribe(sub)
        if answer.get("code") != 0:
            sys.exit(f"wayland_keys: {method} answered {answer.get('code', 'nothing')}")
        return answer["results"]

    def key(self, name, down):
        self.bus.call_sync(PORTAL, PORTAL_PATH, PORTAL_REMOTE, "NotifyKeyboardKeycode",
                           GLib.Variant("(oa{sv}iu)", (self.session, {}, EVDEV[name], int(down))), None,
                           Gio.DBusCallFlags.NONE, -1, None)


class MutterKeyboard:
    """Mutter's own RemoteDesktop session, which opens no dialog."""

    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self, bus):
        self.bus = bus
        reply = bus.call_sync(MUTTER, MUTTER_PATH, MUTTER, "CreateSession", None, GLib.VariantType("(o)"),
                              Gio.DBusCallFlags.NONE, -1, None)
        self.session = reply.unpack()[0]
        bus.call_sync(MUTTER, self.session, self.SESSION, "Start", None, None, Gio.DBusCallFlags.NONE, -1, None)

    def key(self, name, down):
        self.bus.call_sync(MUTTER, self.session, self.SESSION, "NotifyKeyboardKeycode",
                           GLib.Variant("(ub)", (EVDEV[name], down)), None, Gio.DBusCallFlags.NONE, -1, None)


class WtypeKeyboard:
    """wtype's virtual keyboard: taps only, since each run brings its own keyboard."""

    def key(self, name, down):
        raise RuntimeError("held keys need a desktop with a remote keyboard")

    @staticmethod
    def tap(name, attempt):
        subprocess.run(["wtype", "-s", str(100 * attempt), "-k", KEYSYM[name]], check=True)


def open_keyboard():
    desktop = os.environ.get("CORVA_WAYLAND_DESKTOP")
    if desktop == "sway":
        return WtypeKeyboard()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return MutterKeyboard(bus) if desktop == "mutter" else PortalKeyboard(bus)


def run(keyboard, command, name, attempt):
    if name not in EVDEV:
        raise RuntimeError(f"unknown key {name}")
    if command == "tap" and isinstance(keyboard, WtypeKeyboard):
        keyboard.tap(name, attempt)
    elif command == "tap":
        keyboard.key(name, True)
        keyboard.key(name, False)
    elif command in ("down", "up"):
        keyboard.key(name, command == "down")
    else:
        raise RuntimeError(f"unknown command {command}")


def main():
    keyboard = open_keyboard()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            run(keyboard, words[0], words[1] if len(words) > 1 else "", int(words[2]) if len(words) > 2 else 1)
            print("ok", flush=True)
        except (RuntimeError, GLib.Error, subprocess.CalledProcessError) as error:
            print(f"error: {error}", flush=True)


main()
