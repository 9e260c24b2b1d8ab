#!/usr/bin/env bash
# Inside a test desktop: its Wayland socket is there, and the portal offers GlobalShortcuts exactly
# where the desktop has a shortcut service (KWin), never through another desktop's backend.
set -euo pipefail
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "no Wayland socket $WAYLAND_DISPLAY"; exit 1; }
offered=0
gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
  -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version >/dev/null 2>&1 && offered=1
wanted=0
[ "$CORVA_WAYLAND_DESKTOP" = kwin ] && wanted=1
[ "$offered" = "$wanted" ] || { echo "$CORVA_WAYLAND_DESKTOP: GlobalShortcuts offered=$offered, expected $wanted"; exit 1; }
echo "$CORVA_WAYLAND_DESKTOP is up on $WAYLAND_DISPLAY (GlobalShortcuts offered=$offered)"
