#!/usr/bin/env bash
# The end-to-end checks of corvane's assembly, run inside scripts/desktop-session --dbus with a
# temporary data folder (outside the onboarding check, its settings have completed onboarding and
# start hidden).
#
#   e2e_session.sh bridge HOST     the tray item is on the bus, a second launch (without a display)
#                                  hands over and opens the settings window (beside the panels'
#                                  shared web process), whose real page drives the bridge and reports
#   e2e_session.sh hotkey HOST     an XTest press and release of the hotkey runs a whole dictation
#                                  (sim microphone, scripted speech engine)
#   e2e_session.sh pages HOST      the settings window's General tab shows the stored settings, and
#                                  the tooltip follows a dictation held on the hotkey: moving level
#                                  bars while the sim microphone plays, then processing and copied
#   e2e_session.sh meter HOST      (inside scripts/sound-session) the settings window's Audio tab
#                                  meters noise played into the null sink through the web view's
#                                  capture, which is released when the tab is left
#   e2e_session.sh onboarding HOST a first start (no settings file) opens onboarding; its own buttons
#                                  walk every step, an XTest press passes the hotkey test, and Finish
#                                  stores "onboarding_completed": true and closes the window
#   e2e_session.sh hotkey_in_use HOST GRABBER
#                                  another X client (GRABBER) holds Alt+Space before a first start:
#                                  onboarding's hotkey step and the tray say the hotkey is in use, and
#                                  the stored hotkey stays the default
# The bridge check also pads the first instance's log past 40000 bytes before the second launch:
# the second only hands over and leaves the first's log file alone.
#   e2e_session.sh model-load-failure HOST
#                                  with no page open, a dictation whose model fails to load puts the
#                                  loader's reason in a desktop notification (a stand-in notification
#                                  service on the session bus)
#   e2e_session.sh model-download HOST
#                                  a first start with an unfinished model file: onboarding's model
#                                  step shows it, downloads from loopback HTTPS, shows the failure
#                                  of empty bodies, and a second try puts the whole file in place
set -euo pipefail
mode=$1
host=$2
grabber=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-e2e.XXXXXX")
host_pid=""
grabber_pid=""
player_pid=""
daemon_pid=""
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then kill "$host_pid" 2>/dev/null || true; fi
  if [ -n "$grabber_pid" ]; then kill "$grabber_pid" 2>/dev/null || true; fi
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; fi
  if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e: $*" >&2
  # The log file first, and the host's output without the sound libraries' probing of devices
  # the session has not got: a shortened report still shows what the program did.
  echo "--- log file" >&2; tail -n 60 "$work"/data/logs/app-*.log >&2 || true
  echo "--- host output" >&2
  grep -v -E '^(ALSA lib |Jack|jack server|Cannot connect to server)' "$work/host.log" | tail -n 80 >&2 || true
  exit 1
}
# Ends the host with SIGTERM, as the end of a session does, and expects a clean exit: the sanitizer
# builds report there what they found since the last check (a leak, or an error that ended it).
stop_host() {
  local status=0
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" || status=$?
  host_pid=""
  [ "$status" -eq 0 ] || fail "the host ended with status $status"
  check_no_glib_critical
}
# A GLib critical is a call that GTK or WebKit refused: it fails the check too.
check_no_glib_critical() {
  if grep -q -- "CRITICAL \*\*" "$work/host.log"; then
    fail "GLib reported a critical error: $(grep -m1 -- "CRITICAL \*\*" "$work/host.log")"
  fi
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
  meter)
    [ -n "${CORVA_NULL_SINK:-}" ] || fail "the meter check runs inside scripts/sound-session"
    # Web views list no monitor sources as microphones: a microphone-like source over the sink's
    # monitor becomes the default source.
    pactl load-module module-remap-source master="$CORVA_NULL_SINK.monitor" source_name=corva_mic \
      source_properties=device.description=CorvaMic >/dev/null || fail "no remapped source"
    pactl set-default-source corva_mic
    # The remapped source reads the monitor through a capture stream of its own.
    idle_captures=$(pactl list short source-outputs | wc -l)
    # The settings window opens at start.
    cat >"$CORVA_APP_DATA_DIR/settings.json" <<'JSON'
{"onboarding_completed": true, "start_hidden": false, "hotkey": "ctrl+alt+k", "recording_mode": "push_to_talk",
 "check_updates": false}
JSON
    ;;
  onboarding | hotkey_in_use)
    # A first start: no settings file. The model step finds the Small model "downloaded": a file of
    # the catalogue's name and at least its minimum size (sparse, so it takes no disk).
    mkdir -p "$CORVA_APP_DATA_DIR/models"
    truncate -s 160M "$CORVA_APP_DATA_DIR/models/ggml-small-q5_1.bin"
    ;;
  model-download)
    # A first start with an unfinished copy of the Small model (10 MB, below its minimum).
    mkdir -p "$CORVA_APP_DATA_DIR/models"
    head -c 10000000 /dev/zero >"$CORVA_APP_DATA_DIR/models/ggml-small-q5_1.bin"
    ;;
  *)
    cat >"$CORVA_APP_DATA_DIR/settings.json" <<'JSON'
{"onboarding_completed": true, "start_hidden": true, "hotkey": "ctrl+alt+k", "recording_mode": "push_to_talk"}
JSON
    ;;
esac
case "$mode" in
  hotkey | onboarding) export CORVA_E2E_SCRIPTED_DICTATION=1 ;;
  model-load-failure)
    export CORVA_E2E_SCRIPTED_DICTATION=1
    export CORVA_E2E_MODEL_LOAD_FAILURE="invalid model file '$CORVA_APP_DATA_DIR/models/ggml-small-q5_1.bin': tensor 'decoder.blocks.9.attn.out.weight' is truncated (1769472 bytes expected)"
    /usr/bin/python3 "$(dirname "$0")/notification_daemon.py" "$work/notifications.jsonl" >"$work/daemon.log" 2>&1 &
    daemon_pid=$!
    for _ in $(seq 1 300); do
      grep -q ready "$work/notifications.jsonl" 2>/dev/null && break
      sleep 0.1
    done
    grep -q ready "$work/notifications.jsonl" 2>/dev/null || fail "no notification service: $(cat "$work/daemon.log")"
    ;;
  pages) export CORVA_E2E_SCRIPTED_DICTATION=1 CORVA_E2E_PACED_MICROPHONE=1 ;;
esac

if [ "$mode" = hotkey_in_use ]; then
  "$grabber" >"$work/grab.log" 2>&1 &
  grabber_pid=$!
  for _ in $(seq 1 300); do
    grep -q grabbed "$work/grab.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q grabbed "$work/grab.log" || fail "the other X client did not grab Alt+Space: $(cat "$work/grab.log")"
fi

"$host" >"$work/host.log" 2>&1 &
host_pid=$!
wait_for_log "Vexa app setup completed"

if [ "$mode" = hotkey_in_use ]; then
  wait_for_log "Failed to initialize hotkeys: Failed to register shortcut: the key combination alt+space is taken by another program"
  wait_for_observation in-use
  check_observations <<'PY'
seen_in_use = seen["in-use"]
report = seen_in_use["observation"]
check("in-use", seen_in_use["window"] == "onboarding" and report["state"] == "in_use")
# The page's key names for alt+space (its macOS or its Linux names).
check("in-use", report["hotkey"] in ("Alt+Space", "Option+Space"))
check("in-use", report["notice"] == [f"{report['hotkey']} is already in use by another program.",
    "Failed to register shortcut: the key combination alt+space is taken by another program",
    "Click the hotkey to choose another key."])
check("in-use", report["intro"] == "This hotkey does not work yet. Choose another key below.")
check("in-use", report["test"][0] == "Press the hotkey now to verify it works.")
try:
    stored = json.load(open(f"{data}/settings.json")).get("hotkey", "option+space")
except FileNotFoundError:
    stored = "option+space"
check("in-use", stored == "option+space")
PY
  # The tray's title (its tooltip) says so too.
  tray_title=""
  for _ in $(seq 1 100); do
    tray_title=$(gdbus call --session --dest com.corva.app --object-path /org/ayatana/NotificationItem/main \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title 2>/dev/null || true)
    case "$tray_title" in *"Hotkey Alt+Space is in use by another program"*) break ;; esac
    sleep 0.1
  done
  case "$tray_title" in
    *"Hotkey Alt+Space is in use by another program: choose another in Settings"*) ;;
    *) fail "the tray does not say the hotkey is in use: $tray_title" ;;
  esac
  stop_host
  echo "e2e: with Alt+Space held by another X client, onboarding's hotkey step and the tray said it is in use"
  exit 0
fi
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
  stop_host
  echo "e2e: first start opened onboarding; its steps ran to Finish, which stored onboarding_completed and closed the window"
  exit 0
fi

if [ "$mode" = meter ]; then
  # Capture streams of the web view beside the remapped source's own (the core records only
  # during a dictation).
  captures() { echo $(($(pactl list short source-outputs 2>/dev/null | wc -l) - idle_captures)); }
  wait_for_observation meter-open
  # About 20 s of noise into the null sink, under the default source.
  pacat --device="$CORVA_NULL_SINK" --format=s16le --rate=48000 --channels=2 <(head -c 4000000 /dev/urandom) &
  player_pid=$!
  wait_for_observation meter
  [ "$(captures)" -ge 1 ] || fail "no capture stream while the meter runs: $(cat "$CORVA_E2E_OBSERVE")"
  kill "$player_pid" 2>/dev/null || true
  player_pid=""
  wait_for_observation meter-closed
  released=0
  for _ in $(seq 1 300); do
    [ "$(captures)" -eq 0 ] && { released=1; break; }
    sleep 0.1
  done
  [ "$released" = 1 ] || fail "the capture stayed open after the Audio tab was left: $(pactl list short source-outputs)"
  check_observations <<'PY'
check("meter-open", seen["meter-open"]["window"] == "settings")
check("meter", seen["meter"]["observation"]["error"] is None and seen["meter"]["observation"]["highest"] >= 5)
PY
  stop_host
  echo "e2e: the Audio tab's meter followed noise played into the null sink and released the capture when the tab closed"
  exit 0
fi

if [ "$mode" = model-download ]; then
  wait_for_log "Onboarding window shown successfully"
  wait_for_observation download-failed
  # The whole file takes a while through TLS and its thousands of progress events on a busy machine.
  for _ in $(seq 1 1800); do
    grep -q '"name":"downloaded"' "$CORVA_E2E_OBSERVE" 2>/dev/null && break
    grep -q '"name":"failed"' "$CORVA_E2E_OBSERVE" 2>/dev/null && break
    kill -0 "$host_pid" 2>/dev/null || fail "the host ended during the download"
    sleep 0.1
  done
  wait_for_observation downloaded
  for _ in $(seq 1 600); do
    grep -q '"model_path": *"[^"]*ggml-small-q5_1.bin"' "$CORVA_APP_DATA_DIR/settings.json" 2>/dev/null && break
    sleep 0.1
  done
  check_observations <<'PY'
import os
models = f"{data}/models"
offered = seen["offered"]["observation"]
check("offered", offered["incomplete"] == f"Incomplete file: {models}/ggml-small-q5_1.bin has 10 MB of at least 157 MB and is not used. Download replaces it.")
check("offered", offered["folder"] == f"To add a model by hand, put its file in {models}.")
check("offered", offered["small_names"] == "Small: ggml-small-q5_1.bin, small-q5_1.gguf, ggml-small-q5_1.gguf, small-q5_1.bin")
check("offered", offered["turbo_names"] == "Turbo: ggml-large-v3-turbo-q5_0.bin")
check("offered", offered["continue_disabled"] is True)
failed = seen["download-failed"]["observation"]
check("download-failed", failed["alert"] == "Failed to download Small: the download of Small ended after 0 bytes, less than the 157286400 bytes of a whole ggml-small-q5_1.bin")
check("download-failed", failed["download_again"] is True and failed["continue_disabled"] is True)
downloaded = seen["downloaded"]["observation"]
check("downloaded", downloaded == {"alert": None, "incomplete": None, "continue_enabled": True})
check("file", os.path.getsize(f"{models}/ggml-small-q5_1.bin") == 157286400)
check("file", sorted(os.listdir(models)) == ["ggml-small-q5_1.bin"])
settings = json.load(open(f"{data}/settings.json"))
check("settings", settings.get("model_path") == f"{models}/ggml-small-q5_1.bin")
PY
  wait_for_log "Model Small downloaded successfully"
  grep -q "Model Small download attempt 2/3 failed" "$work"/data/logs/app-*.log || fail "no retried attempt in the log"
  stop_host
  echo "e2e: onboarding showed the unfinished file and the failed download, and a second try downloaded the model into place"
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
  stop_host
  echo "e2e: a press and release of ctrl+alt+k recorded, transcribed and pasted"
  exit 0
fi

if [ "$mode" = model-load-failure ]; then
  xdotool keydown ctrl+alt+k
  wait_for_log "AudioService: Recording started"
  xdotool keyup k
  xdotool keyup ctrl+alt
  wait_for_log "Error event received: Whisper model load failed: "
  for _ in $(seq 1 300); do
    grep -q "Whisper model load failed" "$work/notifications.jsonl" && break
    sleep 0.1
  done
  python3 - "$work/notifications.jsonl" "$CORVA_E2E_MODEL_LOAD_FAILURE" <<'PY' || fail "no desktop notification with the loader's reason: $(cat "$work/notifications.jsonl")"
import json, sys
shown = [json.loads(line) for line in open(sys.argv[1])][1:]
expected = {"app_name": "com.corva.app", "summary": "Error", "body": "Whisper model load failed: " + sys.argv[2]}
sys.exit(0 if expected in shown else 1)
PY
  stop_host
  echo "e2e: a model that fails to load is told on the desktop with the loader's reason"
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
  stop_host
  echo "e2e: the General tab showed the stored settings; the tooltip's bars followed the sim microphone, then it showed processing and copied"
  exit 0
fi

# The single-instance name and the tray's status notifier item are on the session bus.
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner com.corva.app | grep -q true || fail "no single-instance name on the bus"
gdbus introspect --session --dest com.corva.app --object-path /org/ayatana/NotificationItem/main \
  | grep -q org.kde.StatusNotifierItem || fail "no tray item on the bus"

# The first instance's log is past the size rule of a start; a second launch must leave it alone.
log_file=$(ls "$work"/data/logs/app-*.log)
head -c 41000 /dev/zero | tr '\0' 'x' >>"$log_file"
echo >>"$log_file"
log_inode=$(stat -c %i "$log_file")

# A second launch hands over to the first instance and ends, before any display work of its own:
# it needs no display.
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$host" >"$work/second.log" 2>&1 ||
  fail "the second launch failed: $(cat "$work/second.log")"
wait_for_log "Second launch received"
[ "$(stat -c %i "$log_file")" = "$log_inode" ] || fail "the second launch replaced the first instance's log file"
[ "$(stat -c %s "$log_file")" -gt 41000 ] || fail "the first instance's log lost its lines"
# The overlay and the tooltip share one web process; the settings window has its own.
wait_for_log "Page loaded in window settings"
web_processes=$(pgrep -c -P "$host_pid" WebKitWebProces || true)
[ "${web_processes:-0}" -le 2 ] || fail "the panels and the settings window run in $web_processes web processes"
# With compositing off the pages reach the UI process as bitmaps: it loads no OpenGL driver, not
# even with a window open, while the web processes load theirs.
gl_driver='/dri/|libEGL_mesa|libGLX_mesa|libLLVM'
ui_gl=$(grep -E "$gl_driver" "/proc/$host_pid/maps" | awk '{print $6}' | sort -u | tr '\n' ' ' || true)
[ -z "$ui_gl" ] || fail "the UI process loaded an OpenGL driver: $ui_gl"
web_pid=$(pgrep -n -P "$host_pid" WebKitWebProces || true)
grep -qE "$gl_driver" "/proc/${web_pid:-0}/maps" 2>/dev/null || fail "no web process with its OpenGL driver"

for _ in $(seq 1 900); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$host_pid" 2>/dev/null && fail "the settings page did not report"
wait "$host_pid" || fail "the host ended with an error"
host_pid=""
check_no_glib_critical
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
check("unsupported", r["unsupported"] == {"error": "Command not supported by this shell: plugin:window|is_maximized"})
check("lone_surrogate", r["lone_surrogate"] == {"error": "Invalid model id: \ufffd"})
check("too_deep", r["too_deep"] == {"error": "invalid command message: arguments nested deeper than 128 levels"})
check("events", r["events"] == [{"from": "page"}, {"from": "worker"}])
check("popup_opened", r["popup_opened"] is False)
check("after_navigation", r["after_navigation"] == {"ok": "linux"})
check("href_after_navigation", r["href_after_navigation"] == r["href"])
check("root_children", r["root_children"] > 0)
PY
echo "e2e: tray item, hand-over, real settings page under its policy, bridge, events and navigation guard checked"
