#!/usr/bin/env bash
# Inside a test desktop (scripts/wayland-session): a GTK client holds the focus while corvane starts,
# the hotkey goes down and up (KWin: the chord Alt+Space through the portal's RemoteDesktop
# keyboard, which KWin's shortcut service delivers; sway and Mutter: the command-line actions)
# and the panels show and hide. The hotkey's press and release must reach corvane, and the client
# must keep the focus throughout.
#
#   wayland_hotkey.sh CORVANE
set -euo pipefail
binary="$1"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wayland_hotkey ($CORVA_WAYLAND_DESKTOP): $*" >&2
  echo "--- corvane log:" >&2
  cat "$work"/data/logs/app-*.log >&2 2>/dev/null || true
  echo "--- focus keeper:" >&2
  cat "$work/focus" >&2 2>/dev/null || true
  exit 1
}

# Waits up to 30 s for a line of FILE that matches PATTERN (fixed text).
wait_for() {
  local file="$1" pattern="$2"
  for _ in $(seq 1 300); do
    grep -qF -- "$pattern" $file 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
log="$work/data/logs/app-*.log"

/usr/bin/python3 "$here/focus_keeper.py" "$work/focus" 2>"$work/focus.err" &
pids+=($!)
wait_for "$work/focus" ready || fail "the focus keeper never had the focus"

mkdir -p "$work/data"
WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$work/data" "$binary" >"$work/corvane.out" 2>&1 &
corvane_pid=$!
pids+=($corvane_pid)
wait_for "$log" "Vexa app setup completed" || fail "set-up did not complete"

press_and_release() {
  case "$CORVA_WAYLAND_DESKTOP" in
    kwin)
      wait_for "$log" "The desktop bound the hotkey option+space" || fail "the portal did not bind the hotkey"
      # Alt (56) and Space (57) held for a moment.
      /usr/bin/python3 "$here/portal_keys.py" 56,57 0.5 || fail "the portal keyboard failed"
      ;;
    *)
      wait_for "$log" "no global shortcut service" || fail "no word of the missing shortcut service"
      CORVA_APP_DATA_DIR="$work/data" "$binary" --hotkey-press || fail "--hotkey-press failed"
      wait_for "$log" "Global Shortcut PRESSED" || fail "the press did not arrive"
      CORVA_APP_DATA_DIR="$work/data" "$binary" --hotkey-release || fail "--hotkey-release failed"
      ;;
  esac
}
press_and_release
wait_for "$log" "Global Shortcut PRESSED" || fail "the press did not arrive"
wait_for "$log" "Global Shortcut RELEASED" || fail "the release did not arrive"
wait_for "$log" "HotkeyEvent::Stop" || true

kill -TERM "$corvane_pid"
wait "$corvane_pid" || fail "corvane ended with status $?"
grep -q "focus-out" "$work/focus" && fail "the focus keeper lost the focus"
echo "wayland_hotkey ($CORVA_WAYLAND_DESKTOP): press and release arrived, the focus stayed"
