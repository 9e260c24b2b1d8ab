#!/usr/bin/env bash
# The executable installed into a temporary prefix starts on the (throw-away) desktop with a home of
# its own: its window carries the desktop entry's window class and application id, its data lands in
# the XDG data folder, the install-location check names the installed copy, and the autostart entry
# left pointing into a build tree that is gone now names the installed executable.
#
#   installed_start.sh SOURCE_DIR BUILD_DIR   (inside scripts/desktop-session --dbus)
set -euo pipefail
source_dir=$1
build=$2
tmp=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$tmp/corvane.out" >&2 2>/dev/null || true
  exit 1
}

prefix=$tmp/prefix
"$source_dir/scripts/install" --build "$build" --prefix "$prefix" >/dev/null
desktop_entry=$prefix/share/applications/com.corva.app.desktop
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
app_id=$(basename "$desktop_entry" .desktop)

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_CACHE_HOME=$tmp/home/.cache XDG_STATE_HOME=$tmp/home/.local/state
unset CORVA_APP_DATA_DIR
autostart=$XDG_CONFIG_HOME/autostart/com.corva.app.autostart.desktop
mkdir -p "$(dirname "$autostart")"
printf '[Desktop Entry]\nType=Application\nName=Corvane\nExec="%s"\n' "$tmp/gone/build/corvane" >"$autostart"

WEBKIT_DISABLE_COMPOSITING_MODE=1 "$prefix/bin/corvane" >"$tmp/corvane.out" 2>&1 &
pid=$!
logs=$XDG_DATA_HOME/Corvane/logs
for _ in $(seq 1 600); do
  grep -qs "Vexa app setup completed" "$logs"/app-*.log && break
  kill -0 "$pid" 2>/dev/null || fail "corvane ended during set-up"
  sleep 0.1
done
grep -qs "Vexa app setup completed" "$logs"/app-*.log || fail "set-up did not complete"
grep -qF "Corvane install path check passed: $prefix/bin/corvane" "$logs"/app-*.log ||
  fail "the install-location check does not name the installed copy"

matched=""
for _ in $(seq 1 100); do
  for window in $(xdotool search --pid "$pid" 2>/dev/null); do
    properties=$(xprop -id "$window" WM_CLASS _GTK_APPLICATION_ID 2>/dev/null || true)
    if grep -q "^WM_CLASS(STRING) = .*\"$wm_class\"" <<<"$properties" &&
      grep -qx "_GTK_APPLICATION_ID(UTF8_STRING) = \"$app_id\"" <<<"$properties"; then
      matched=$window
      break 2
    fi
  done
  sleep 0.1
done
[ -n "$matched" ] || fail "no window with class \"$wm_class\" and application id \"$app_id\""

grep -qxF "Exec=\"$prefix/bin/corvane\"" "$autostart" || fail "the autostart entry: $(cat "$autostart")"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "installed copy started, matched its desktop entry and rewrote the autostart entry"
