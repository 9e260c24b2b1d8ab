#!/usr/bin/env bash
# The end-to-end check of the GTK shell, run inside scripts/desktop-session --dbus: the host
# starts with a temporary data folder, its tray item is checked on the session bus, a second
# launch hands over and opens the settings window, whose page drives the bridge and reports.
#
#   e2e_session.sh HOST_BINARY
set -euo pipefail
host=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-e2e.XXXXXX")
host_pid=""
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then kill "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "e2e: $*" >&2; echo "--- host output" >&2; cat "$work/host.log" >&2 || true; exit 1; }

export CORVA_APP_DATA_DIR="$work/data"
export CORVA_E2E_REPORT="$work/report.json"
# Web processes under a virtual display without GPU.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1

"$host" >"$work/host.log" 2>&1 &
host_pid=$!

for _ in $(seq 1 200); do
  grep -q E2E-READY "$work/host.log" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || fail "the host ended before it was ready"
  sleep 0.1
done
grep -q E2E-READY "$work/host.log" || fail "the host did not get ready"

# The single-instance name and the tray's status notifier item are on the session bus.
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner com.corva.app | grep -q true || fail "no single-instance name on the bus"
gdbus introspect --session --dest com.corva.app --object-path /org/ayatana/NotificationItem/main \
  | grep -q org.kde.StatusNotifierItem || fail "no tray item on the bus"

# A second launch hands over to the first instance and ends.
timeout 20 "$host" >"$work/second.log" 2>&1 || fail "the second launch failed: $(cat "$work/second.log")"

for _ in $(seq 1 600); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$host_pid" 2>/dev/null && fail "the settings page did not report"
wait "$host_pid" || fail "the host ended with an error"
host_pid=""
[ -s "$CORVA_E2E_REPORT" ] || fail "no report"
python3 - "$CORVA_E2E_REPORT" <<'PY' || fail "the report does not match: $(cat "$CORVA_E2E_REPORT")"
import json, sys
r = json.load(open(sys.argv[1]))
def check(name, ok):
    if not ok:
        sys.exit(f"e2e: {name}: {json.dumps(r.get(name))}")
check("href", r["href"] == "corva://localhost/")
check("window_label", r["window_label"] == "settings")
check("title", r["title"] == "Corvane Settings")
# The policy arrives as the response header (the document has none of its own).
check("eval_blocked", r["eval_blocked"] is True)
settings = r["get_settings"]
check("get_settings", ("ok" in settings and "hotkey" in settings["ok"])
      or settings.get("error") in ("Command not available yet: get_settings", "Coordinator is not available"))
check("unknown", r["unknown"] == {"error": "Command get_settings_x not found"})
check("bad_args", r["bad_args"] == {"error": "invalid args `limit` for command `get_history`: invalid value: integer `-1`, expected usize"})
check("refused", r["refused"] == {"error": "Command plugin:window|set_size not allowed by ACL"})
check("events", r["events"] == [{"from": "page"}, {"from": "worker"}])
check("popup_opened", r["popup_opened"] is False)
check("after_navigation", "ok" in r["after_navigation"] or r["after_navigation"].get("error") == "Command not available yet: get_platform")
check("href_after_navigation", r["href_after_navigation"] == "corva://localhost/")
PY
echo "e2e: tray item, hand-over, pages' scheme and policy, bridge, events and navigation guard checked"
