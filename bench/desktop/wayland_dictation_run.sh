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
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/desktop" && pwd)
desktop=$CORVA_WAYLAND_DESKTOP
results=${CORVA_DICTATION_RESULTS:?}
run_name="wayland dictation ($desktop)"
read -r -a model_args <<<"${CORVA_MODEL_ARGS:---size tiny --ftype 1}"
# Each recording starts as soon as it is seen.
wait_poll=0.02
# shellcheck source=tests/desktop/dictation_checks.sh
source "$tests/dictation_checks.sh"
# shellcheck source=tests/desktop/desktop_keyboard.sh
source "$tests/desktop_keyboard.sh"

write_data "$model_writer" '
  "start_hidden": true,'
python3 "$tests/speech_like_wav.py" "$work/speech.wav" "$seconds"
start_corvane "$corvane"

target="$work/target"
/usr/bin/python3 "$tests/wayland_paste_target.py" "$target" 2>"$work/target.err" &
pids+=($!)
# sway's headless seat has no keyboard until one comes: a key typed at the client gives it the focus.
for attempt in 1 2 3 4 5 6 7 8; do
  grep -qs ready "$target" && break
  keys tap a "$attempt"
  sleep 0.5
done
grep -qs ready "$target" || fail "the paste target never had the focus"

wayland_hotkey

size() { stat -c %s "$target"; }
grew() { [ "$(size)" -gt "$1" ]; }
for dictation in $(seq 1 "${CORVA_DICTATIONS:-1}"); do
  before=$(size)
  press_hotkey
  wait_for 30 "recording $dictation to start" recordings_started "$dictation"
  paplay -d "$CORVA_NULL_SINK" "$work/speech.wav"
  release_at=$(date +%s.%N)
  release_hotkey
  wait_for 120 "the pasted text of dictation $dictation" grew "$before"
  # The client writes each change as it receives it: the file's time is the paste's.
  pasted_at=$(stat -c %.9Y "$target")
  echo "pasted: $(tail -n 1 "$target" | cut -c 1-100)"
  timings+="$release_at $pasted_at"$'\n'
  # The next dictation starts once this one's history row is stored.
  wait_for 60 "the history row of dictation $dictation" history_rows "$dictation"
  sleep 1
done

failsafe=$(newest_file 'failsafe_*.wav')
[ -n "$failsafe" ] || fail "no failsafe slot"
mkdir -p "$results"
: >"$results/figures"
save_results "$results" "$asr_runner"
end_corvane
echo "$run_name: passed"
