#!/usr/bin/python3
"""A GTK client that holds the keyboard focus: writes "focus-in" and "focus-out" lines and each key
it receives to the file given, and "ready" once it has the focus. Ends on SIGTERM."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

out = open(sys.argv[1], "a", buffering=1)
# A still picture: screenshots of the desktop change only when another window paints.
Gtk.Settings.get_default().set_property("gtk-cursor-blink", False)
window = Gtk.Window(title="focus keeper")
window.set_default_size(400, 200)
entry = Gtk.Entry()
window.add(entry)
ready = False


def on_focus_in(*_):
    global ready
    out.write("focus-in\n")
    if not ready:
        ready = True
        out.write("ready\n")


window.connect("focus-in-event", on_focus_in)
window.connect("focus-out-event", lambda *_: out.write("focus-out\n"))
window.connect("key-press-event", lambda _w, event: out.write(f"key {Gtk.accelerator_name(event.keyval, 0)}\n"))
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
