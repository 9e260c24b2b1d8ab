#!/usr/bin/env bash
# Inside a test desktop (scripts/wayland-session) and a sound session: a native GTK client holds
# the keyboard focus while corvane starts and the hotkey goes down and up (KWin: the chord Alt+Space
# on the portal's remote keyboard, which KWin's shortcut service delivers through the portal; sway
# and Mutter: the command-line actions, on sway through corvane-hotkey). The press must start a recording and the release stop it,
# and the client must keep the focus throughout: its keys arrive before, while the panel is up, and
# after, and the desktop never moves the focus away from it. None of these desktops has a tray host:
# corvane says so.
#
#   wayland_hotkey.sh CORVANE MODEL_WRITER
set -euo pipefail
corvane=$1 model_writer=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop=$CORVA_WAYLAND_DESKTOP
work=$(mktemp -d "${TMPDIR:-/tmp}/corva-wayland-hotkey.XXXXXX")
data="$work/data" focus="$work/focus"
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
  echo "wayland_hotkey ($desktop): $*" >&2
  echo "--- corvane log" >&2
  grep -hv permissions "$data"/logs/app-*.log 2>/dev/null | tail -n 60 >&2 || true
  echo "--- corvane output" >&2
  tail -n 40 "$work/corvane.out" >&2 || true
  echo "--- focus keeper" >&2
  cat "$focus" "$work/focus.err" >&2 2>/dev/null || true
  exit 1
}

# found FILE_GLOB TEXT: a line of the files holds TEXT.
found() { grep -qsF -- "$2" $1; }
# shellcheck source=tests/desktop/wait_for.sh
source "$here/wait_for.sh"
logs="$data/logs/app-*.log"

# The desktop's keyboard, one command a line, each answered once the desktop took it.
# shellcheck source=tests/desktop/desktop_keyboard.sh
source "$here/desktop_keyboard.sh"

mkdir -p "$data/models"
"$model_writer" "$data/models/tiny.bin" --size tiny --ftype 1 >/dev/null
cat >"$data/settings.json" <<JSON
{
  "hotkey": "option+space",
  "recording_mode": "push_to_talk",
  "model_path": "$data/models/tiny.bin",
  "selected_language": "en",
  "onboarding_completed": true,
  "start_hidden": true,
  "autostart": false,
  "check_updates": false,
  "audio_feedback": false,
  "mute_while_recording": false,
  "logging_level": "debug"
}
JSON
# Before any instance runs, an action is refused with corvane's own error.
hotkey=$(dirname "$corvane")/corvane-hotkey
if [ "$desktop" = sway ]; then
  status=0
  CORVA_APP_DATA_DIR="$data" "$hotkey" --hotkey-press 2>"$work/hotkey.err" || status=$?
  [ "$status" = 1 ] || fail "corvane-hotkey without an instance ended with status $status"
  grep -qF "Corvane is not running; --hotkey-press acts on the running instance" "$work/hotkey.err" ||
    fail "corvane-hotkey without an instance said: $(cat "$work/hotkey.err")"
fi
WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$data" "$corvane" >"$work/corvane.out" 2>&1 &
corvane_pid=$!
pids+=("$corvane_pid")
wait_for 60 "corvane's set-up" found "$logs" "Vexa app setup completed"
# None of the test desktops has a tray host: the user is told so.
wait_for 30 "the word on the missing tray" found "$logs" "The desktop shows no tray icon"

# A start that finds a permission missing opens the settings window, an ordinary window that takes
# the focus: the client comes once it has painted.
if found "$logs" "Startup Decision: SHOW"; then
  wait_for 60 "the settings window" found "$logs" "Page painted in window settings"
fi

# The client holding the focus. A key typed at it must arrive; a desktop's first key can go to a
# keyboard that the client has not been told of yet, so it is typed again, later after its
# keyboard's arrival each time, until it arrives.
/usr/bin/python3 "$here/focus_keeper.py" "$focus" 2>"$work/focus.err" &
pids+=($!)
key_arrives() {
  local attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    keys tap "$1" "$attempt"
    local deadline=$((SECONDS + 2))
    while [ "$SECONDS" -lt "$deadline" ]; do
      found "$focus" "key $1" && return 0
      sleep 0.1
    done
  done
  fail "the key $1 did not reach the client that has the focus ($2)"
}
key_arrives a "before the hotkey"

# sway tells of every window that takes the focus; each must be the client.
if [ "$desktop" = sway ]; then
  SWAYSOCK=$(echo "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
  export SWAYSOCK
  swaymsg -r -t subscribe -m '["window"]' >"$work/windows" &
  pids+=($!)
fi

# sway's actions go through corvane-hotkey beside corvane, the program its binding lines name; the
# other desktops' through corvane itself.
actions=$corvane
[ "$desktop" != sway ] || actions=$hotkey
action() { CORVA_APP_DATA_DIR="$data" "$actions" "--hotkey-$1" || fail "$(basename "$actions") --hotkey-$1 failed"; }
if [ "$desktop" = kwin ]; then
  wait_for 30 "the desktop's binding" found "$logs" "The desktop bound the hotkey option+space"
  press() { keys down alt; keys down space; }
  release() { keys up space; keys up alt; }
else
  wait_for 30 "the word on the missing shortcut service" found "$logs" "no global shortcut service"
  press() { action press; }
  release() { action release; }
fi

# The lower half of the screen, where the panels stand (sway: grim reads the screen).
screen_shot() { grim -g "0,360 1280x360" "$1"; }
panel_painted() { screen_shot "$work/with-panel.png" && ! cmp -s "$work/before.png" "$work/with-panel.png"; }
[ "$desktop" != sway ] || screen_shot "$work/before.png"

press
wait_for 30 "the press" found "$logs" "Global Shortcut PRESSED"
wait_for 30 "the recording" found "$logs" "AudioService: Recording started"
wait_for 30 "the recording's panel" found "$logs" "show_tooltip called"
case "$desktop" in
  mutter) wait_for 30 "the word on the missing layer shell" found "$logs" "no layer shell: the panels stay hidden" ;;
  *) ! found "$logs" "no layer shell" || fail "the panels found no layer shell" ;;
esac
[ "$desktop" != sway ] || wait_for 30 "the panel on the screen" panel_painted
key_arrives b "while the panel is up"
release
wait_for 30 "the release" found "$logs" "Global Shortcut RELEASED"
wait_for 30 "the recording's end" found "$logs" "AudioService: Recording stopped"
key_arrives c "after the release"

case "$desktop" in
  sway)
    other=$(grep -E '"change": "(new|focus)"' "$work/windows" | grep -vc '"app_id": "focus_keeper.py"' || true)
    [ "$other" = 0 ] || fail "another window came or took the focus on sway $other times: $(cat "$work/windows")"
    ;;
  *)
    # On these desktops the client's one remote keyboard stays: any focus-out is a loss.
    ! found "$focus" "focus-out" || fail "the client lost the focus"
    ;;
esac

kill -TERM "$corvane_pid"
status=0
wait "$corvane_pid" || status=$?
[ "$status" = 0 ] || fail "corvane ended with status $status"
echo "wayland_hotkey ($desktop): the press and release arrived, the client kept the focus"
