#!/usr/bin/python3
"""A GTK client that takes the keyboard focus and records what reaches its text field: writes
"ready" once it has the focus (or is the active window: a seat without a keyboard tells no client
of its focus), then "text " and the field's whole text (escaped as JSON) after
each change, to the file given. Ends on SIGTERM."""
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

out = open(sys.argv[1], "a", buffering=1)
window = Gtk.Window(title="paste target")
window.set_default_size(400, 200)
entry = Gtk.Entry()
window.add(entry)
ready = False


def on_focus():
    global ready
    if not ready:
        ready = True
        out.write("ready\n")


window.connect("focus-in-event", lambda *_: on_focus())
window.connect("notify::is-active", lambda *_: window.is_active() and on_focus())
entry.connect("changed", lambda field: out.write(f"text {json.dumps(field.get_text())}\n"))
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
