#!/usr/bin/env bash
# One whole dictation on a real desktop stack. Runs inside scripts/desktop-session --dbus and
# scripts/sound-session (see run-dictation), so it sees DISPLAY, a session bus and PULSE_SERVER.
#
#   dictation_run.sh CORVANE MODEL_WRITER PASTE_TARGET ASR_RUNNER [SECONDS]
#
# Corvane starts on a fresh data folder with a random-weight tiny model and completed onboarding;
# a speech-like WAV plays into the null sink while the hotkey is held with XTest; the text pasted
# into our own X client is compared with the history, the archive, the failsafe slot and the log.
set -euo pipefail
corvane=$1 model_writer=$2 paste_target=$3 asr_runner=$4 seconds=${5:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-dictation.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${KEEP_DICTATION_RUN:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() {
  echo "dictation run: $*" >&2
  [ -f "$log" ] && grep -v permissions "$log" | tail -n 40 >&2
  echo "--- corvane output" >&2; tail -n 80 "$work/corvane.out" >&2 || true
  exit 1
}
# wait_for LIMIT_SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local limit=$1 what=$2; shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

data="$work/data"
mkdir -p "$data/models"
"$model_writer" "$data/models/${CORVA_MODEL_FILE:-tiny.bin}" ${CORVA_MODEL_ARGS:---size tiny --ftype 1} >/dev/null
cat >"$data/settings.json" <<JSON
{
  "hotkey": "option+space",
  "recording_mode": "push_to_talk",
  "model_path": "$data/models/${CORVA_MODEL_FILE:-tiny.bin}",
  "selected_language": "en",
  "auto_paste": true,
  "paste_method": "smart",
  "clipboard_handling": "dont_modify",
  "onboarding_completed": true,
  "autostart": false,
  "check_updates": false,
  "audio_feedback": false,
  "mute_while_recording": false,
  "text_post_processing_enabled": false,
  "logging_level": "debug"
}
JSON
python3 "$here/speech_like_wav.py" "$work/speech.wav" "$seconds"

# The user's earlier clipboard content, which "dont_modify" must give back.
printf 'earlier clipboard' | xclip -quiet -selection clipboard -i -loops 0 >/dev/null &
pids+=($!)

"$paste_target" "$work/pasted.txt" &
pids+=($!)
wait_for 30 "the paste target's focus" test -s "$work/pasted.txt.ready"

log_file() { ls "$data"/logs/app-*.log 2>/dev/null | head -n 1; }
WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$data" "$corvane" >"$work/corvane.out" 2>&1 &
corvane_pid=$!
pids+=("$corvane_pid")
log=""
wait_for 60 "corvane's set-up" bash -c 'grep -qs "Vexa app setup completed" "$0"/logs/app-*.log' "$data"
log=$(log_file)
# The paste target keeps the focus whatever windows corvane opened.
xdotool search --name corva-paste-target windowfocus --sync 2>/dev/null || true

# CORVA_DICTATIONS (default 1) dictations in the one process, each checked the same way.
pasted_bytes() { stat -c %s "$work/pasted.txt" 2>/dev/null || echo 0; }
recordings_started() { [ "$(grep -c "AudioService: Recording started" "$log")" -ge "$1" ]; }
pasted_more_than() { [ "$(pasted_bytes)" -gt "$1" ]; }
history_rows() { [ "$(sqlite3 "$data/history.db" "SELECT count(*) FROM transcriptions" 2>/dev/null)" -ge "$1" ] 2>/dev/null; }
timings=""
for dictation in $(seq 1 "${CORVA_DICTATIONS:-1}"); do
  before=$(pasted_bytes)
  xdotool keydown alt+space
  wait_for 30 "recording $dictation to start" recordings_started "$dictation"
  paplay -d "$CORVA_NULL_SINK" "$work/speech.wav"
  release_at=$(date +%s.%N)
  xdotool keyup space keyup alt
  wait_for 300 "the pasted text of dictation $dictation" pasted_more_than "$before"
  # The paste target writes the text as it receives it: its modification time is the paste's time.
  pasted_at=$(stat -c %.9Y "$work/pasted.txt")
  pasted=$(tail -c +$((before + 1)) "$work/pasted.txt"; printf x)
  pasted=${pasted%x}
  echo "pasted: '$pasted'"
  release_to_text=$(echo "$pasted_at - $release_at" | bc)
  echo "release-to-text: $release_to_text s"
  timings+="$release_at $pasted_at"$'\n'

  # The newest history row holds the pasted text (the paste adds one separating space for the next
  # dictation). The row is saved after the paste, once the audio is encoded, so it may come a little later.
  wait_for 60 "the history row of dictation $dictation" history_rows "$dictation"
  newest=$(sqlite3 "$data/history.db" "SELECT text || 'x' FROM transcriptions ORDER BY id DESC LIMIT 1" 2>&1) ||
    fail "history read failed: $newest"
  newest=${newest%x}
  [ -n "$newest" ] || fail "the history is empty"
  [ "$newest " = "$pasted" ] || fail "history holds '$newest', pasted '$pasted'"

  # The clipboard holds the user's earlier content again.
  wait_for 10 "the clipboard's earlier content" bash -c '[ "$(xclip -selection clipboard -o 2>/dev/null)" = "earlier clipboard" ]'
done

# The archive's Opus file and sidecar; the Opus decodes to as long as the capture within one frame.
newest_file() { find "$data" -name "$1" -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }
opus=$(newest_file '*.opus')
[ -n "$opus" ] || fail "no archived Opus file"
sidecar=$(find "$data" -name "$(basename "${opus%.opus}").json" | head -n 1)
[ -n "$sidecar" ] || fail "no sidecar for $opus"
opusdec --quiet --rate 16000 "$opus" "$work/decoded.wav" || fail "opusdec failed on $opus"
failsafe=$(newest_file 'failsafe_*.wav')
[ -n "$failsafe" ] || fail "no failsafe slot"
python3 - "$work/decoded.wav" "$failsafe" <<'PY' || fail "archive and failsafe lengths differ"
import sys, wave
decoded, slot = (wave.open(p) for p in sys.argv[1:3])
decoded_s = decoded.getnframes() / decoded.getframerate()
slot_s = slot.getnframes() / slot.getframerate()
print(f"archive {decoded_s:.3f} s, failsafe {slot_s:.3f} s")
sys.exit(0 if slot_s > 0.5 and abs(decoded_s - slot_s) <= 0.020 else 1)
PY

# The tray and tooltip went through the four states, in order.
states=$(grep -o 'UI state callback received: [a-z-]*' "$log" | sed 's/.*: //' | uniq | tr '\n' ' ')
echo "states: $states"
case "$states" in
  *"recording processing copied idle"*) ;;
  *) fail "states went '$states'" ;;
esac
# For the benchmark: the figures, the captured audio and the idle CPU use after the dictation.
if [ -n "${CORVA_DICTATION_RESULTS:-}" ]; then
  mkdir -p "$CORVA_DICTATION_RESULTS"
  cp "$failsafe" "$CORVA_DICTATION_RESULTS/captured.wav"
  # The engine alone on the captured audio (the failsafe slot), for its own figures beside the app's.
  "$asr_runner" "$data/models/${CORVA_MODEL_FILE:-tiny.bin}" "$failsafe" --threads "$(nproc)" --language en \
    >"$CORVA_DICTATION_RESULTS/runner.txt" 2>&1 || fail "asr_runner failed"
  {
    echo "release_to_text_s=$release_to_text"
    echo "app_inference_ms=$(grep -o 'Whisper inference took [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')"
  } >"$CORVA_DICTATION_RESULTS/figures"
  # Each dictation's release and paste times (seconds since the epoch) and the application's log.
  printf '%s' "$timings" >"$CORVA_DICTATION_RESULTS/release_paste_times"
  cp "$log" "$CORVA_DICTATION_RESULTS/app.log"
  if [ -n "${CORVA_IDLE_SECONDS:-}" ]; then
    cpu_ticks() { awk '{print $14 + $15}' "/proc/$corvane_pid/stat"; }
    before=$(cpu_ticks)
    sleep "$CORVA_IDLE_SECONDS"
    after=$(cpu_ticks)
    echo "idle_cpu_percent=$(echo "scale=3; 100 * ($after - $before) / $(getconf CLK_TCK) / $CORVA_IDLE_SECONDS" | bc)" \
      >>"$CORVA_DICTATION_RESULTS/figures"
  fi
fi
# SIGTERM ends corvane cleanly; the sanitizer builds report there a leak or an error that ended it.
kill -TERM "$corvane_pid"
status=0
wait "$corvane_pid" || status=$?
[ "$status" -eq 0 ] || fail "corvane ended with status $status"
echo "dictation run: passed"
