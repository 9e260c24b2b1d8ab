#!/usr/bin/env bash
# A test desktop comes up with its portals (wayland_portal_check.sh inside it) and goes down again
# leaving nothing behind: its session folder is gone, the document portal's mount with it.
#
#   wayland_up.sh DESKTOP
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
record=$(mktemp)
trap 'rm -f "$record"' EXIT
"$here/../../scripts/wayland-session" --desktop "$1" -- "$here/wayland_portal_check.sh" "$record"
session_dir=$(cat "$record")
[ -n "$session_dir" ] || { echo "the check did not name its session folder"; exit 1; }
[ ! -e "$session_dir" ] || { echo "$1: the session folder $session_dir is still there"; exit 1; }
