#!/usr/bin/env bash
# One whole dictation on a real desktop stack. Runs inside scripts/desktop-session --dbus and
# scripts/sound-session (see run-dictation), so it sees DISPLAY, a session bus and PULSE_SERVER.
#
#   dictation_run.sh CORVANE MODEL_WRITER PASTE_TARGET ASR_RUNNER [SECONDS]
#
# Corvane starts on a fresh data folder with a random-weight tiny model and completed onboarding;
# a speech-like WAV plays into the null sink while the hotkey is held with XTest; the text pasted
# into our own X client is compared with the history, the archive, the failsafe slot and the log
# (dictation_checks.sh).
set -euo pipefail
corvane=$1 model_writer=$2 paste_target=$3 asr_runner=$4 seconds=${5:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run_name="dictation run"
read -r -a model_args <<<"${CORVA_MODEL_ARGS:---size tiny --ftype 1}"
# shellcheck source=tests/desktop/dictation_checks.sh
source "$here/dictation_checks.sh"

write_data "$model_writer"
python3 "$here/speech_like_wav.py" "$work/speech.wav" "$seconds"

# The user's earlier clipboard content, which "dont_modify" must give back.
printf 'earlier clipboard' | xclip -quiet -selection clipboard -i -loops 0 >/dev/null &
pids+=($!)

received_file="$work/pasted.txt"
"$paste_target" "$received_file" &
pids+=($!)
wait_for 30 "the paste target's focus" test -s "$received_file.ready"

start_corvane "$corvane"
# The paste target keeps the focus whatever windows corvane opened.
xdotool search --name corva-paste-target windowfocus --sync 2>/dev/null || true

press_hotkey() { xdotool keydown alt+space; }
release_hotkey() { xdotool keyup space keyup alt; }
received_text() { cat "$received_file" 2>/dev/null || true; }
clipboard_text() { xclip -selection clipboard -o; }

# CORVA_DICTATIONS (default 1) dictations in the one process, each checked the same way.
for dictation in $(seq 1 "${CORVA_DICTATIONS:-1}"); do
  dictate "$dictation" "$work/speech.wav"
done
check_archive
check_states

# For the benchmark: the figures, the captured audio, the engine alone on it and the idle CPU use
# after the dictation.
if [ -n "${CORVA_DICTATION_RESULTS:-}" ]; then
  mkdir -p "$CORVA_DICTATION_RESULTS"
  cp "$failsafe" "$CORVA_DICTATION_RESULTS/captured.wav"
  {
    echo "release_to_text_s=$release_to_text"
    echo "app_inference_ms=$(grep -o 'Whisper inference took [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')"
  } >"$CORVA_DICTATION_RESULTS/figures"
  save_results "$CORVA_DICTATION_RESULTS" "$asr_runner"
fi
end_corvane
echo "dictation run: passed"
