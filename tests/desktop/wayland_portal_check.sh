#!/usr/bin/env bash
# Inside a test desktop: its Wayland socket is there, the portal offers GlobalShortcuts exactly
# where the desktop has a shortcut service (KWin), never through another desktop's backend, and
# the document portal has mounted its file system. Writes the session folder to RECORD.
#
#   wayland_portal_check.sh RECORD
set -euo pipefail
echo "$CORVA_WAYLAND_SESSION_DIR" >"$1"
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "no Wayland socket $WAYLAND_DISPLAY"; exit 1; }
offered=0
gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
  -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version >/dev/null 2>&1 && offered=1
wanted=0
[ "$CORVA_WAYLAND_DESKTOP" = kwin ] && wanted=1
[ "$offered" = "$wanted" ] || { echo "$CORVA_WAYLAND_DESKTOP: GlobalShortcuts offered=$offered, expected $wanted"; exit 1; }
gdbus call --session -d org.freedesktop.portal.Documents -o /org/freedesktop/portal/documents \
  -m org.freedesktop.portal.Documents.GetMountPoint >/dev/null
echo "$CORVA_WAYLAND_DESKTOP is up on $WAYLAND_DISPLAY (GlobalShortcuts offered=$offered)"
