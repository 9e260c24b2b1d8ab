#!/usr/bin/env bash
# Inside a test desktop (scripts/wayland-session, sway) and a sound session: corvane runs without
# wtype on its PATH, so no way sends keys. A dictation must end as copied, never pasted: the text on
# the clipboard, its history row kept.
#
#   wayland_no_keys.sh CORVANE MODEL_WRITER
set -euo pipefail
corvane=$1 model_writer=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run_name="wayland_no_keys"
model_args=(--size tiny --ftype 1)
# shellcheck source=tests/desktop/dictation_checks.sh
source "$here/dictation_checks.sh"

# Every program of the system's PATH but wtype.
mkdir -p "$work/bin"
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
  for program in "$folder"/*; do
    name=${program##*/}
    [ "$name" = wtype ] || [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
  done
done
export PATH="$work/bin"
! command -v wtype >/dev/null || fail "wtype is still on the PATH"

write_data "$model_writer" '
  "start_hidden": true,'
python3 "$here/speech_like_wav.py" "$work/speech.wav" 2
printf 'earlier clipboard' | wl-copy

start_corvane "$corvane"
# Without a way to send keys the start finds Accessibility missing.
grep -qsF 'Missing permissions detected: ["Accessibility"]' "$log" || fail "the start did not find the keys missing"

hotkey_action press
wait_for 30 "the recording" recordings_started 1
paplay -d "$CORVA_NULL_SINK" "$work/speech.wav"
hotkey_action release
wait_for 120 "the paste's end" grep -qs "paste_result=" "$log"
grep -qs "paste_result=Copied" "$log" || fail "the paste did not end as copied"
wait_for 60 "the history row" history_rows 1
read_newest
clipboard=$(wl-paste --no-newline; printf x)
clipboard=${clipboard%x}
[ "$clipboard" = "$newest " ] || fail "the clipboard holds '$clipboard', the history '$newest'"

end_corvane
echo "$run_name: the dictation was copied, not pasted, and kept"
