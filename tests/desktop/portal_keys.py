#!/usr/bin/python3
"""Types a key chord through the desktop portal's RemoteDesktop keyboard, as a user's keyboard
would: each evdev key code goes down in order, then all come up in reverse order.

    portal_keys.py CODE[,CODE...] [HOLD_SECONDS]

Exit status 0 when every key was sent, 1 with a message otherwise.
"""
import sys

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
KEYBOARD = 1

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
sender = bus.get_unique_name()[1:].replace(".", "_")
tokens = iter(range(1, 1000))


def request(method, make_args):
    """Calls a portal method that answers through a Request object; returns (code, results)."""
    token = f"keys{next(tokens)}"
    path = f"{PATH}/request/{sender}/{token}"
    loop = GLib.MainLoop()
    answer = {}

    def on_response(_bus, _sender, _path, _iface, _signal, params):
        answer["code"], answer["results"] = params.unpack()
        loop.quit()

    sub = bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
                               Gio.DBusSignalFlags.NONE, on_response)
    bus.call_sync(PORTAL, PATH, REMOTE, method, make_args(token), None, Gio.DBusCallFlags.NONE, -1, None)
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()
    bus.signal_unsubscribe(sub)
    if "code" not in answer:
        sys.exit(f"portal_keys: {method} had no answer")
    return answer["code"], answer["results"]


def main():
    codes = [int(code) for code in sys.argv[1].split(",")]
    hold = float(sys.argv[2]) if len(sys.argv) > 2 else 0.2
    code, results = request("CreateSession", lambda token: GLib.Variant(
        "(a{sv})", ({"handle_token": GLib.Variant("s", token),
                     "session_handle_token": GLib.Variant("s", token)},)))
    if code != 0:
        sys.exit(f"portal_keys: CreateSession answered {code}")
    session = results["session_handle"]
    code, _ = request("SelectDevices", lambda token: GLib.Variant(
        "(oa{sv})", (session, {"handle_token": GLib.Variant("s", token),
                               "types": GLib.Variant("u", KEYBOARD)})))
    if code != 0:
        sys.exit(f"portal_keys: SelectDevices answered {code}")
    code, _ = request("Start", lambda token: GLib.Variant(
        "(osa{sv})", (session, "", {"handle_token": GLib.Variant("s", token)})))
    if code != 0:
        sys.exit(f"portal_keys: Start answered {code}")

    def key(keycode, state):
        bus.call_sync(PORTAL, PATH, REMOTE, "NotifyKeyboardKeycode",
                      GLib.Variant("(oa{sv}iu)", (session, {}, keycode, state)), None,
                      Gio.DBusCallFlags.NONE, -1, None)

    for keycode in codes:
        key(keycode, 1)
    GLib.usleep(int(hold * 1e6))
    for keycode in reversed(codes):
        key(keycode, 0)
    bus.call_sync(PORTAL, session, "org.freedesktop.portal.Session", "Close", None, None,
                  Gio.DBusCallFlags.NONE, -1, None)


main()
