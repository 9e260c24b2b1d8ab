#!/usr/bin/python3
"""Accepts the desktop's RemoteDesktop portal dialog as a user would: finds the "Remote desktop"
window through the accessibility tree, switches on "Allow remote interaction" (the "Share" button
stays insensitive until then) and presses "Share". Writes "watching" once it
reaches the accessibility bus and "accepted" after each press to the file given; runs until
SIGTERM, since each new portal session opens the dialog again."""
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

DIALOG_TITLE = "Remote desktop"
BUTTON = "Share"
SWITCH = "Allow remote interaction"

out = open(sys.argv[1], "a", buffering=1)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))


def find(node, match, depth=0):
    """The first node below `node` (breadth of a dialog: a few levels) for which `match` holds."""
    if node is None or depth > 12:
        return None
    try:
        if match(node):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), match, depth + 1)
            if found is not None:
                return found
    except GLib.Error:
        return None
    return None


def dialogs():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        app.clear_cache()
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_name() == DIALOG_TITLE:
                yield window


def named(role, name):
    # GTK 4 names a button by its mnemonic text and its label: "_Share Share".
    return lambda n: n.get_role() == role and (n.get_name() == name or n.get_name().endswith(" " + name))


def look():
    for window in dialogs():
        switch = find(window, named(Atspi.Role.CHECK_BOX, SWITCH))
        if switch is not None and not switch.get_state_set().contains(Atspi.StateType.CHECKED):
            switch.do_action(0)
            continue
        button = find(window, named(Atspi.Role.PUSH_BUTTON, BUTTON))
        if button is not None and button.get_state_set().contains(Atspi.StateType.SENSITIVE):
            button.do_action(0)
            out.write("accepted\n")
    return True


Atspi.init()
out.write("watching\n")
# The main loop takes the accessibility bus's news of windows that come and go.
GLib.timeout_add(200, look)
GLib.MainLoop().run()
