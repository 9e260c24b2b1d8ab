#!/usr/bin/env bash
# Inside a test desktop (scripts/wayland-session, sway) and a sound session: corvane runs without
# wtype on its PATH, so no way sends keys. A dictation must end as copied, never pasted: the text on
# the clipboard, its history row kept.
#
#   wayland_no_keys.sh CORVANE MODEL_WRITER
set -euo pipefail
corvane=$1 model_writer=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-wayland-no-keys.XXXXXX")
data="$work/data"
corvane_pid=""
cleanup() {
  [ -z "$corvane_pid" ] || kill "$corvane_pid" 2>/dev/null || true
  [ -z "$corvane_pid" ] || wait "$corvane_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() {
  echo "wayland_no_keys: $*" >&2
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
    sleep 0.1
  done
}
logs="$data/logs/app-*.log"

# Every program of the system's PATH but wtype.
mkdir -p "$work/bin" "$data/models"
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
  for program in "$folder"/*; do
    name=${program##*/}
    [ "$name" = wtype ] || [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
  done
done
export PATH="$work/bin"
! command -v wtype >/dev/null || fail "wtype is still on the PATH"

"$model_writer" "$data/models/tiny.bin" --size tiny --ftype 1 >/dev/null
cat >"$data/settings.json" <<JSON
{
  "hotkey": "option+space",
  "recording_mode": "push_to_talk",
  "model_path": "$data/models/tiny.bin",
  "selected_language": "en",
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
python3 "$root/tests/desktop/speech_like_wav.py" "$work/speech.wav" 2
printf 'earlier clipboard' | wl-copy

WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$data" "$corvane" >"$work/corvane.out" 2>&1 &
corvane_pid=$!
wait_for 60 "corvane's set-up" found "$logs" "Vexa app setup completed"
# Without a way to send keys the start finds Accessibility missing.
found "$logs" 'Missing permissions detected: ["Accessibility"]' || fail "the start did not find the keys missing"

action() { CORVA_APP_DATA_DIR="$data" "$corvane" "--hotkey-$1" || fail "corvane --hotkey-$1 failed"; }
action press
wait_for 30 "the recording" found "$logs" "AudioService: Recording started"
paplay -d "$CORVA_NULL_SINK" "$work/speech.wav"
action release
wait_for 120 "the paste's end" found "$logs" "paste_result="
found "$logs" "paste_result=Copied" || fail "the paste did not end as copied"
wait_for 60 "the history row" found "$logs" "UI state callback received: history-updated"
newest=$(sqlite3 "$data/history.db" "SELECT text || 'x' FROM transcriptions ORDER BY id DESC LIMIT 1") ||
  fail "the history could not be read"
newest=${newest%x}
[ -n "$newest" ] || fail "the history row is empty"
clipboard=$(wl-paste --no-newline; printf x)
clipboard=${clipboard%x}
[ "$clipboard" = "$newest " ] || fail "the clipboard holds '$clipboard', the history '$newest'"

kill -TERM "$corvane_pid"
status=0
wait "$corvane_pid" || status=$?
corvane_pid=""
[ "$status" = 0 ] || fail "corvane ended with status $status"
echo "wayland_no_keys: the dictation was copied, not pasted, and kept"
