#!/usr/bin/env bash
# The end-to-end checks of corvane's assembly, run inside scripts/desktop-session --dbus with a
# temporary data folder (outside the onboarding check, its settings have completed onboarding and
# start hidden).
#
#   e2e_session.sh bridge HOST     the tray item is on the bus, a second launch hands over and opens
#                                  the settings window, whose real page drives the bridge and reports
#   e2e_session.sh hotkey HOST     an XTest press and release of the hotkey runs a whole dictation
#                                  (sim microphone, scripted speech engine)
#   e2e_session.sh pages HOST      the settings window's General tab shows the stored settings, and
#                                  the tooltip follows a dictation held on the hotkey: moving level
#                                  bars while the sim microphone plays, then processing and copied
#   e2e_session.sh onboarding HOST a first start (no settings file) opens onboarding; its own buttons
#                                  walk every step, an XTest press passes the hotkey test, and Finish
#                                  stores "onboarding_completed": true and closes the window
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

# Waits up to 60 s for the observation NAME of a page script; a script that failed ends the test.
wait_for_observation() {
  for _ in $(seq 1 600); do
    grep -q '"name":"failed"' "$CORVA_E2E_OBSERVE" 2>/dev/null && fail "a page script failed: $(grep '"name":"failed"' "$CORVA_E2E_OBSERVE")"
    grep -q "\"name\":\"$1\"" "$CORVA_E2E_OBSERVE" 2>/dev/null && return 0
    kill -0 "$host_pid" 2>/dev/null || fail "the host ended while waiting for the observation $1"
    sleep 0.1
  done
  fail "no observation $1: $(cat "$CORVA_E2E_OBSERVE" 2>/dev/null)"
}
# Checks the observations with the Python statements on standard input, which see `seen` (each
# observation's line by its name), `check(name, ok)` and `data` (the data folder).
check_observations() {
  python3 -c "$observation_checks_prelude$(cat)" "$CORVA_E2E_OBSERVE" "$CORVA_APP_DATA_DIR" \
    || fail "the observations do not match: $(cat "$CORVA_E2E_OBSERVE")"
}
observation_checks_prelude='import json, sys
seen = {}
for line in open(sys.argv[1]):
    entry = json.loads(line)
    seen[entry["name"]] = entry
data = sys.argv[2]
def check(name, ok):
    if not ok:
        sys.exit(f"e2e: {name}: {json.dumps(seen.get(name))}")
'

export CORVA_APP_DATA_DIR="$work/data"
export CORVA_E2E_REPORT="$work/report.json"
export CORVA_E2E_OBSERVE="$work/observations.jsonl"
export CORVA_E2E_CHECK="$mode"
# The login entry that the autostart setting writes stays in the throw-away folder.
export XDG_CONFIG_HOME="$work/config"
# Web processes under a virtual display without GPU.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$CORVA_APP_DATA_DIR"
case "$mode" in
  pages)
    # Values the General tab shows differently from its defaults.
    cat >"$CORVA_APP_DATA_DIR/settings.json" <<'JSON'
{"onboarding_completed": true, "start_hidden": true, "hotkey": "ctrl+alt+k", "recording_mode": "push_to_talk",
 "check_updates": false, "paste_method": "none", "clipboard_handling": "copy_to_clipboard"}
JSON
    ;;
  onboarding)
    # A first start: no settings file. The model step finds the Small model "downloaded": a file of
    # the catalogue's name and at least its minimum size (sparse, so it takes no disk).
    mkdir -p "$CORVA_APP_DATA_DIR/models"
    truncate -s 160M "$CORVA_APP_DATA_DIR/models/ggml-small-q5_1.bin"
    ;;
  *)
    cat >"$CORVA_APP_DATA_DIR/settings.json" <<'JSON'
{"onboarding_completed": true, "start_hidden": true, "hotkey": "ctrl+alt+k", "recording_mode": "push_to_talk"}
JSON
    ;;
esac
case "$mode" in
  hotkey | onboarding) export CORVA_E2E_SCRIPTED_DICTATION=1 ;;
  pages) export CORVA_E2E_SCRIPTED_DICTATION=1 CORVA_E2E_PACED_MICROPHONE=1 ;;
esac

"$host" >"$work/host.log" 2>&1 &
host_pid=$!
wait_for_log "Vexa app setup completed"
wait_for_log "Cancel shortcut registered successfully"

if [ "$mode" = onboarding ]; then
  wait_for_log "Onboarding window shown successfully"
  wait_for_observation hotkey-step
  xdotool search --name "Welcome to Corvane" >/dev/null || fail "no onboarding window on the display"
  # The default hotkey, option+space, is alt+space on this desktop.
  xdotool keydown alt+space
  wait_for_log "AudioService: Recording started"
  xdotool keyup space
  xdotool keyup alt
  wait_for_observation complete
  for _ in $(seq 1 600); do
    grep -q '"onboarding_completed": *true' "$CORVA_APP_DATA_DIR/settings.json" 2>/dev/null && break
    sleep 0.1
  done
  for _ in $(seq 1 300); do
    xdotool search --name "Welcome to Corvane" >/dev/null || break
    sleep 0.1
  done
  kill -0 "$host_pid" 2>/dev/null || fail "the host ended after onboarding"
  check_observations <<'PY'
report = seen["complete"]["observation"]
check("complete", seen["complete"]["window"] == "onboarding" and report["title"] == "Corvane Onboarding")
check("complete", report["welcome"] == "STEP OVER THE KEYS" and report["complete"] == "You're All Set!")
check("permissions", seen["permissions"]["observation"] == ["microphone:granted", "accessibility:granted"])
check("complete", report["model"] == {"selected": "Small", "download_buttons": ["Turbo"]})
check("complete", report["hotkey"] == "Alt+Space")
check("complete", report["hotkey_test"][0] == "Works perfectly! You are ready to go."
      and report["hotkey_test"][1] in ("Detected: Start Recording", "Detected: Stop Recording"))
settings = json.load(open(f"{data}/settings.json"))
def check_setting(key, ok):
    if not ok:
        sys.exit(f"e2e: settings.json {key}: {json.dumps(settings.get(key))}")
check_setting("onboarding_completed", settings.get("onboarding_completed") is True)
check_setting("model_path", settings.get("model_path") == f"{data}/models/ggml-small-q5_1.bin")
check_setting("selected_language", settings.get("selected_language") == "de")
PY
  xdotool search --name "Welcome to Corvane" >/dev/null && fail "the onboarding window is still open after Finish"
  echo "e2e: first start opened onboarding; its steps ran to Finish, which stored onboarding_completed and closed the window"
  exit 0
fi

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

if [ "$mode" = pages ]; then
  # A second launch opens the settings window, whose script reports its General tab and then
  # starts the tooltip's script.
  timeout 30 "$host" >"$work/second.log" 2>&1 || fail "the second launch failed: $(cat "$work/second.log")"
  wait_for_observation general
  wait_for_observation remount
  wait_for_observation ready
  xdotool keydown ctrl+alt+k
  wait_for_log "AudioService: Recording started"
  wait_for_observation recording
  xdotool keyup k
  xdotool keyup ctrl+alt
  wait_for_observation finished
  wait_for_observation model-path-ready
  # Typed into the focused field of the settings window, one key each 10 ms.
  settings_window=$(xdotool search --name "^Corvane Settings$" | head -n 1)
  [ -n "$settings_window" ] || fail "no settings window on the display"
  xdotool windowfocus --sync "$settings_window" 2>/dev/null || true
  xdotool type --delay 10 "/home/user/models/ggml-small-q5_1.bin"
  wait_for_observation model-path
  check_observations <<'PY'
general = seen["general"]["observation"]
check("general", seen["general"]["window"] == "settings" and general["title"] == "Corvane Settings")
# The stored hotkey in the page's Linux key names, and the stored choices that differ from defaults.
check("general", general["hotkey"] == "Ctrl+Alt+K")
check("general", general["start_hidden"] is True and general["check_updates"] is False)
check("general", general["recording_mode"] == ["push_to_talk"])
check("general", general["paste_strategy"] == {"value": "none", "disabled": False})
check("general", general["post_paste"] == {"value": "copy_to_clipboard", "disabled": True}
      and general["post_paste_dimmed"] is True)
# Each mode and hotkey saved by its command shows when the tab mounts again, in Linux key names.
check("remount", seen["remount"]["observation"] == {"toggled": "toggle", "pushed": "push_to_talk",
                                                    "changed": "Ctrl+Shift+J", "restored": "Ctrl+Alt+K"})
typed = "/home/user/models/ggml-small-q5_1.bin"
check("model-path", seen["model-path"]["observation"] == {"value": typed})
stored = json.load(open(f"{data}/settings.json"))
check("model-path", stored.get("model_path") == typed)
ready = seen["ready"]["observation"]
check("ready", seen["ready"]["window"] == "tooltip" and ready == {"shape": "recording", "recording_bars": 7, "processing_bars": 3})
recording = seen["recording"]["observation"]
check("recording", recording["moving"] and recording["shape"] == "recording" and recording["bars_shown"])
scales = [float(part[len("scaleY("):-1]) for frame in recording["sample"] for part in frame.split()]
check("recording", len(scales) == 21 and all(0.08 <= scale <= 1 for scale in scales))
# Each state the pill was sent, with the class it had taken by then.
kinds = {"recording": "recording", "processing": "processing", "copied": "copied"}
states = seen["finished"]["observation"]["states"]
names = [s["state"] for s in states]
check("finished", names[:3] == ["recording", "processing", "copied"])
check("finished", all(s["shape"] == kinds[s["state"]] for s in states[:3]))
# Hiding the tooltip after the copied hold sends "recording" to reset the page; a busy machine may
# deliver it before the observation is taken.
check("finished", names[3:] in ([], ["recording"]))
PY
  echo "e2e: the General tab showed the stored settings; the tooltip's bars followed the sim microphone, then it showed processing and copied"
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
check("after_navigation", r["after_navigation"] == {"ok": "linux"})
check("href_after_navigation", r["href_after_navigation"] == r["href"])
check("root_children", r["root_children"] > 0)
PY
echo "e2e: tray item, hand-over, real settings page under its policy, bridge, events and navigation guard checked"
