#!/usr/bin/env bash
# The end-to-end checks of corvane's assembly, run inside scripts/desktop-session --dbus with a
# temporary data folder whose settings have completed onboarding and start hidden.
#
#   e2e_session.sh bridge HOST     the tray item is on the bus, a second launch hands over and opens
#                                  the settings window, whose real page drives the bridge and reports
#   e2e_session.sh hotkey HOST     an XTest press and release of the hotkey runs a whole dictation
#                                  (sim microphone, scripted speech engine)
set -euo pipefail
mode=$1
host=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-e2e.XXXXXX")
host_pid=""
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then kill "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e: $*" >&2
  echo "--- host output" >&2; tail -n 40 "$work/host.log" >&2 || true
  echo "--- log file" >&2; tail -n 60 "$work"/data/logs/app-*.log >&2 || true
  exit 1
}
# Waits up to 60 s for a line of the day's log file.
wait_for_log() {
  for _ in $(seq 1 600); do
    grep -q -- "$1" "$work"/data/logs/app-*.log 2>/dev/null && return 0
    kill -0 "$host_pid" 2>/dev/null || fail "the host ended while waiting for: $1"
    sleep 0.1
  done
  fail "no log line: $1"
}

export CORVA_APP_DATA_DIR="$work/data"
export CORVA_E2E_REPORT="$work/report.json"
# Web processes under a virtual display without GPU.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$CORVA_APP_DATA_DIR"
cat >"$CORVA_APP_DATA_DIR/settings.json" <<'JSON'
{"onboarding_completed": true, "start_hidden": true, "hotkey": "ctrl+alt+k", "recording_mode": "push_to_talk"}
JSON
[ "$mode" = hotkey ] && export CORVA_E2E_SCRIPTED_DICTATION=1

"$host" >"$work/host.log" 2>&1 &
host_pid=$!
wait_for_log "Vexa app setup completed"
wait_for_log "Cancel shortcut registered successfully"

if [ "$mode" = hotkey ]; then
  # xdotool sends its key events through XTest.
  xdotool keydown ctrl+alt+k
  wait_for_log "AudioService: Recording started"
  xdotool keyup k
  xdotool keyup ctrl+alt
  wait_for_log "paste_operation_ms="
  wait_for_log "hello from the hotkey"
  echo "e2e: a press and release of ctrl+alt+k recorded, transcribed and pasted"
  exit 0
fi

# The single-instance name and the tray's status notifier item are on the session bus.
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner com.corva.app | grep -q true || fail "no single-instance name on the bus"
gdbus introspect --session --dest com.corva.app --object-path /org/ayatana/NotificationItem/main \
  | grep -q org.kde.StatusNotifierItem || fail "no tray item on the bus"

# A second launch hands over to the first instance and ends.
timeout 30 "$host" >"$work/second.log" 2>&1 || fail "the second launch failed: $(cat "$work/second.log")"

for _ in $(seq 1 900); do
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
check("href", r["href"].startswith("corva://localhost/"))
check("window_label", r["window_label"] == "settings")
check("title", r["title"] == "Corvane Settings")
# The page's policy forbids eval.
check("eval_blocked", r["eval_blocked"] is True)
settings = r["get_settings"].get("ok", {})
check("get_settings", settings.get("hotkey") == "ctrl+alt+k" and settings.get("onboarding_completed") is True)
check("unknown", r["unknown"] == {"error": "Command get_settings_x not found"})
check("bad_args", r["bad_args"] == {"error": "invalid args `limit` for command `get_history`: invalid value: integer `-1`, expected usize"})
check("history", r["history"] == {"ok": []})
check("custom_words", r["custom_words"] == {"ok": []})
check("models", [m.get("id") for m in r["models"].get("ok", [])] == ["Small", "Turbo"])
check("available_update", r["available_update"] == {"ok": None})
check("portable", r["portable"] == {"ok": False})
check("refused", r["refused"] == {"error": "Command plugin:window|set_size not allowed by ACL"})
check("events", r["events"] == [{"from": "page"}, {"from": "worker"}])
check("popup_opened", r["popup_opened"] is False)
check("after_navigation", r["after_navigation"] == {"ok": "macos"})
check("href_after_navigation", r["href_after_navigation"] == r["href"])
check("root_children", r["root_children"] > 0)
PY
echo "e2e: tray item, hand-over, real settings page under its policy, bridge, events and navigation guard checked"
