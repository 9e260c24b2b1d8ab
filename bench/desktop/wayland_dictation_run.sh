#!/usr/bin/env bash
# Dictations on a test Wayland desktop for bench/desktop/dictation_latency: runs inside
# scripts/wayland-session and scripts/sound-session, so it sees WAYLAND_DISPLAY, a session bus with
# the desktop's portals and PULSE_SERVER. A GTK client holds the focus; the hotkey goes down, a
# speech-like WAV plays into the null sink, the hotkey comes up, and the text must reach the client
# (KWin: the chord on the portal's remote keyboard, bound through the GlobalShortcuts portal; sway:
# the command-line actions, as its bindsym lines run them). Leaves in CORVA_DICTATION_RESULTS what
# tests/desktop/dictation_run.sh leaves there.
#
#   wayland_dictation_run.sh CORVANE MODEL_WRITER ASR_RUNNER [SECONDS]
set -euo pipefail
corvane=$1 model_writer=$2 asr_runner=$3 seconds=${4:-3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
desktop=$CORVA_WAYLAND_DESKTOP
results=${CORVA_DICTATION_RESULTS:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-wayland-dictation.XXXXXX")
data="$work/data" target="$work/target"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() {
  echo "wayland dictation ($desktop): $*" >&2
  grep -hv permissions "$data"/logs/app-*.log 2>/dev/null | tail -n 40 >&2 || true
  tail -n 20 "$work/corvane.out" >&2 || true
  exit 1
}
found() { grep -qsF -- "$2" $1; }
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.02
  done
}
logs="$data/logs/app-*.log"

coproc KEYS { exec /usr/bin/python3 "$root/tests/desktop/wayland_keys.py"; }
pids+=("$KEYS_PID")
keys() {
  local answer
  echo "$*" >&"${KEYS[1]}"
  read -r -t 30 answer <&"${KEYS[0]}" || fail "the keyboard did not answer '$*'"
  [ "$answer" = ok ] || fail "the keyboard answered '$answer' to '$*'"
}
read -r -t 30 answer <&"${KEYS[0]}" && [ "$answer" = ready ] || fail "the desktop's keyboard did not open"

mkdir -p "$data/models"
model="$data/models/${CORVA_MODEL_FILE:-tiny.bin}"
# shellcheck disable=SC2086
"$model_writer" "$model" ${CORVA_MODEL_ARGS:---size tiny --ftype 1} >/dev/null
cat >"$data/settings.json" <<JSON
{
  "hotkey": "option+space",
  "recording_mode": "push_to_talk",
  "model_path": "$model",
  "selected_language": "en",
  "auto_paste": true,
  "paste_method": "smart",
  "clipboard_handling": "dont_modify",
  "onboarding_completed": true,
  "start_hidden": true,
  "autostart": false,
  "check_updates": false,
  "audio_feedback": false,
  "mute_while_recording": false,
  "text_post_processing_enabled": false,
  "logging_level": "debug"
}
JSON
python3 "$root/tests/desktop/speech_like_wav.py" "$work/speech.wav" "$seconds"

WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$data" "$corvane" >"$work/corvane.out" 2>&1 &
corvane_pid=$!
pids+=("$corvane_pid")
wait_for 60 "corvane's set-up" found "$logs" "Vexa app setup completed"
log=$(ls "$data"/logs/app-*.log | head -n 1)

/usr/bin/python3 "$root/tests/desktop/wayland_paste_target.py" "$target" 2>"$work/target.err" &
pids+=($!)
# sway's headless seat has no keyboard until one comes: a key typed at the client gives it the focus.
for attempt in 1 2 3 4 5 6 7 8; do
  found "$target" ready && break
  keys tap a "$attempt"
  sleep 0.5
done
found "$target" ready || fail "the paste target never had the focus"

# As the lines the General tab shows: corvane-hotkey, beside corvane.
hotkey=$(dirname "$corvane")/corvane-hotkey
action() { CORVA_APP_DATA_DIR="$data" "$hotkey" "--hotkey-$1" || fail "corvane-hotkey --hotkey-$1 failed"; }
if [ "$desktop" = kwin ]; then
  wait_for 30 "the desktop's binding" found "$logs" "The desktop bound the hotkey option+space"
  press() { keys down alt; keys down space; }
  release() { keys up space; keys up alt; }
else
  press() { action press; }
  release() { action release; }
fi

size() { stat -c %s "$target"; }
recordings_started() { [ "$(grep -c "AudioService: Recording started" "$log")" -ge "$1" ]; }
grew() { [ "$(size)" -gt "$1" ]; }
rows_stored() { [ "$(grep -c "UI state callback received: history-updated" "$log")" -ge "$1" ]; }
timings=""
for dictation in $(seq 1 "${CORVA_DICTATIONS:-1}"); do
  before=$(size)
  press
  wait_for 30 "recording $dictation to start" recordings_started "$dictation"
  paplay -d "$CORVA_NULL_SINK" "$work/speech.wav"
  release_at=$(date +%s.%N)
  release
  wait_for 120 "the pasted text of dictation $dictation" grew "$before"
  # The client writes each change as it receives it: the file's time is the paste's.
  pasted_at=$(stat -c %.9Y "$target")
  echo "pasted: $(tail -n 1 "$target" | cut -c 1-100)"
  timings+="$release_at $pasted_at"$'\n'
  # The next dictation starts once this one's history row is stored.
  wait_for 60 "the history row of dictation $dictation" rows_stored "$dictation"
  sleep 1
done

mkdir -p "$results"
failsafe=$(find "$data" -name 'failsafe_*.wav' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
[ -n "$failsafe" ] || fail "no failsafe slot"
"$asr_runner" "$model" "$failsafe" --threads "$(nproc)" --language en >"$results/runner.txt" 2>&1 ||
  fail "asr_runner failed"
printf '%s' "$timings" >"$results/release_paste_times"
cp "$log" "$results/app.log"
: >"$results/figures"
if [ -n "${CORVA_IDLE_SECONDS:-}" ]; then
  cpu_ticks() { awk '{print $14 + $15}' "/proc/$corvane_pid/stat"; }
  before=$(cpu_ticks)
  sleep "$CORVA_IDLE_SECONDS"
  after=$(cpu_ticks)
  echo "idle_cpu_percent=$(echo "scale=3; 100 * ($after - $before) / $(getconf CLK_TCK) / $CORVA_IDLE_SECONDS" | bc)" \
    >>"$results/figures"
fi
kill -TERM "$corvane_pid"
wait "$corvane_pid" || fail "corvane ended with status $?"
echo "wayland dictation ($desktop): passed"
