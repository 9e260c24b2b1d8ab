# shellcheck shell=bash
# The parts of a whole dictation run that every desktop shares, sourced by dictation_run.sh (X11)
# and wayland_dictation.sh (the Wayland test desktops): corvane on a fresh data folder with a
# random-weight tiny model and completed onboarding, dictations whose pasted text is compared with
# the history, the clipboard's earlier content given back, the archive against the failsafe slot,
# the logged states, and a clean end.
#
# The sourcing script sets `run_name` and `corvane` (the program) before sourcing, and defines
# before calling `dictate`:
#   press_hotkey, release_hotkey   the user's hotkey going down and up
#   received_text                  prints all that the receiving client has received so far
#   clipboard_text                 prints the CLIPBOARD's text
# and sets `received_file`, the receiving client's record (its modification time is the paste's).
# `paste_limit` (default 300) bounds the wait in seconds for a dictation's text.
# `model_args` (an array) gives the model writer's options; `model_says`, when set, is the one
# phrase the model says (asr_model_writer --says), which every dictation's text must repeat.

work=$(mktemp -d "${TMPDIR:-/tmp}/corva-dictation.XXXXXX")
data="$work/data"
log=""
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
  echo "$run_name: $*" >&2
  [ -n "$log" ] && [ -f "$log" ] && grep -v permissions "$log" | tail -n 40 >&2
  echo "--- corvane output" >&2
  tail -n 80 "$work/corvane.out" >&2 || true
  exit 1
}
# shellcheck source=tests/desktop/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

# write_data MODEL_WRITER [EXTRA_SETTINGS_LINES]: the model file and the settings.
write_data() {
  local model_writer=$1 extra=${2:-}
  mkdir -p "$data/models"
  model="$data/models/${CORVA_MODEL_FILE:-tiny.bin}"
  "$model_writer" "$model" "${model_args[@]}" >/dev/null || fail "the model writer failed"
  cat >"$data/settings.json" <<JSON
{
  "hotkey": "option+space",
  "recording_mode": "push_to_talk",
  "model_path": "$model",
  "selected_language": "en",
  "auto_paste": true,
  "paste_method": "smart",
  "clipboard_handling": "dont_modify",
  "onboarding_completed": true,$extra
  "autostart": false,
  "check_updates": false,
  "audio_feedback": false,
  "mute_while_recording": false,
  "text_post_processing_enabled": false,
  "logging_level": "debug"
}
JSON
}

# start_corvane CORVANE: started on the data folder, once its set-up has completed.
start_corvane() {
  WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$data" "$1" >"$work/corvane.out" 2>&1 &
  corvane_pid=$!
  pids+=("$corvane_pid")
  wait_for 60 "corvane's set-up" bash -c 'grep -qs "Vexa app setup completed" "$0"/logs/app-*.log' "$data"
  log=$(ls "$data"/logs/app-*.log | head -n 1)
}

# The hotkey's command-line actions, as the lines the General tab shows run them: corvane-hotkey,
# beside corvane.
hotkey_action() {
  CORVA_APP_DATA_DIR="$data" "$(dirname "$corvane")/corvane-hotkey" "--hotkey-$1" ||
    fail "corvane-hotkey --hotkey-$1 failed"
}
# Defines press_hotkey and release_hotkey on a Wayland test desktop: on KWin the chord Alt+Space on the
# desktop's keyboard (`keys`, desktop_keyboard.sh) once the desktop bound it, elsewhere the actions.
wayland_hotkey() {
  if [ "$CORVA_WAYLAND_DESKTOP" = kwin ]; then
    wait_for 30 "the desktop's binding" grep -qs "The desktop bound the hotkey option+space" "$log"
    press_hotkey() { keys down alt; keys down space; }
    release_hotkey() { keys up space; keys up alt; }
  else
    press_hotkey() { hotkey_action press; }
    release_hotkey() { hotkey_action release; }
  fi
}

received_bytes() { received_text | wc -c; }
recordings_started() { [ "$(grep -c "AudioService: Recording started" "$log")" -ge "$1" ]; }
received_more_than() { [ "$(received_bytes)" -gt "$1" ]; }
history_rows() { [ "$(sqlite3 "$data/history.db" "SELECT count(*) FROM transcriptions" 2>/dev/null)" -ge "$1" ] 2>/dev/null; }
# Sets `newest`, the newest history row's text.
read_newest() {
  newest=$(sqlite3 "$data/history.db" "SELECT text || 'x' FROM transcriptions ORDER BY id DESC LIMIT 1" 2>&1) ||
    fail "history read failed: $newest"
  newest=${newest%x}
  [ -n "$newest" ] || fail "the history is empty"
}
# The text received after the first N bytes.
received_after() {
  received_text >"$work/received.now"
  tail -c +$(($1 + 1)) "$work/received.now"
}

# dictate N SPEECH_WAV: the Nth dictation of the run, into the client that has the focus; sets
# `release_to_text` and adds the release and paste times to `timings`.
timings=""
dictate() {
  local dictation=$1 speech=$2 before release_at pasted_at pasted newest
  before=$(received_bytes)
  press_hotkey
  wait_for 30 "recording $dictation to start" recordings_started "$dictation"
  paplay -d "$CORVA_NULL_SINK" "$speech"
  release_at=$(date +%s.%N)
  release_hotkey
  wait_for "${paste_limit:-300}" "the pasted text of dictation $dictation" received_more_than "$before"
  pasted_at=$(stat -c %.9Y "$received_file")
  release_to_text=$(echo "$pasted_at - $release_at" | bc)
  echo "release-to-text: $release_to_text s"
  timings+="$release_at $pasted_at"$'\n'

  # The newest history row holds the pasted text (the paste adds one separating space for the next
  # dictation). The row is saved after the paste, once the audio is encoded, so it may come a little later.
  wait_for 60 "the history row of dictation $dictation" history_rows "$dictation"
  read_newest
  # A client may take a long paste in several pieces (a terminal's reads).
  local deadline=$((SECONDS + 10))
  while pasted=$(received_after "$before"; printf x) && pasted=${pasted%x} && [ "$pasted" != "$newest " ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "history holds '$newest', pasted '$pasted'"
    sleep 0.1
  done
  echo "pasted: '$pasted'"
  if [ -n "${model_says:-}" ]; then
    local rest=${newest//"$model_says"/}
    [ -z "${rest// /}" ] || fail "the text '$newest' is not '$model_says' repeated"
  fi

  # The clipboard holds the user's earlier content again.
  clipboard_is_earlier() { [ "$(clipboard_text 2>/dev/null)" = "earlier clipboard" ]; }
  wait_for 10 "the clipboard's earlier content after dictation $dictation" clipboard_is_earlier
}

# newest_file PATTERN: the newest file of the data folder whose name matches.
newest_file() { find "$data" -name "$1" -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-; }

# The archive's Opus file and sidecar; the Opus decodes to as long as the capture within one frame.
# Sets `failsafe`, the newest failsafe slot.
check_archive() {
  local opus sidecar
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
}

# The tray and tooltip went through the four states, in order.
check_states() {
  local states
  states=$(grep -o 'UI state callback received: [a-z-]*' "$log" | sed 's/.*: //' | uniq | tr '\n' ' ')
  echo "states: $states"
  case "$states" in
    *"recording processing copied idle"*) ;;
    *) fail "states went '$states'" ;;
  esac
}

# save_results DIR ASR_RUNNER: for the benchmark, the engine alone on the captured audio (`failsafe`),
# each dictation's release and paste times (seconds since the epoch), the application's log, and with
# CORVA_IDLE_SECONDS the running application's idle CPU use, added to DIR/figures.
save_results() {
  local dir=$1 asr_runner=$2 threads
  mkdir -p "$dir"
  # The application's own thread count, from its stage-timing log.
  threads=$(grep -o 'engine run=transcription threads=[0-9]*' "$log" | head -n 1 | grep -o '[0-9]*$' || nproc)
  "$asr_runner" "$model" "$failsafe" --threads "$threads" --language en >"$dir/runner.txt" 2>&1 ||
    fail "asr_runner failed"
  printf '%s' "$timings" >"$dir/release_paste_times"
  cp "$log" "$dir/app.log"
  if [ -n "${CORVA_IDLE_SECONDS:-}" ]; then
    cpu_ticks() { awk '{print $14 + $15}' "/proc/$corvane_pid/stat"; }
    local before after
    before=$(cpu_ticks)
    sleep "$CORVA_IDLE_SECONDS"
    after=$(cpu_ticks)
    echo "idle_cpu_percent=$(echo "scale=3; 100 * ($after - $before) / $(getconf CLK_TCK) / $CORVA_IDLE_SECONDS" | bc)" \
      >>"$dir/figures"
  fi
}

# SIGTERM ends corvane cleanly; the sanitizer builds report there a leak or an error that ended it.
end_corvane() {
  kill -TERM "$corvane_pid"
  local status=0
  wait "$corvane_pid" || status=$?
  [ "$status" -eq 0 ] || fail "corvane ended with status $status"
}
