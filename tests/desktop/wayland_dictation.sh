#!/usr/bin/env bash
# Whole dictations on a test desktop (scripts/wayland-session) with a sound session: the hotkey
# (KWin: the chord Alt+Space on the portal's remote keyboard; sway and Mutter: the command-line
# actions) held while speech plays into the null sink, the text pasted first into a GTK client and
# then into a terminal (foot on sway; xterm on KWin's and Mutter's XWayland), each checked as on
# X11 (dictation_checks.sh). The model says only "Grüße, 東京", which must arrive whole. On Mutter
# the RemoteDesktop portal's dialog is accepted through the accessibility tree, as a user would.
#
#   wayland_dictation.sh CORVANE MODEL_WRITER
set -euo pipefail
corvane=$1 model_writer=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop=$CORVA_WAYLAND_DESKTOP
run_name="wayland dictation ($desktop)"
model_says="Grüße, 東京"
# A short text context keeps each transcription to a few dozen tokens.
model_args=(--size tiny --ftype 1 --text-ctx 64 --says "$model_says")
paste_limit=60
# shellcheck source=tests/desktop/dictation_checks.sh
source "$here/dictation_checks.sh"

# KWin and Mutter sessions have their XWayland display, as the desktops' own sessions do.
if [ "$desktop" != sway ]; then
  export DISPLAY=$CORVA_XWAYLAND_DISPLAY
  [ -z "$CORVA_XWAYLAND_AUTHORITY" ] || export XAUTHORITY=$CORVA_XWAYLAND_AUTHORITY
fi

write_data "$model_writer" '
  "start_hidden": true,'
python3 "$here/speech_like_wav.py" "$work/speech.wav" 2

# The user's earlier clipboard content, which "dont_modify" must give back: through data-control
# where the desktop has it, else (Mutter) XWayland's selection.
if [ "$desktop" = mutter ]; then
  printf 'earlier clipboard' | xclip -quiet -selection clipboard -i -loops 0 >/dev/null &
  clipboard_text() { xclip -selection clipboard -o; }
else
  wl-copy --foreground 'earlier clipboard' &
  clipboard_text() { wl-paste --no-newline; }
fi
pids+=($!)

if [ "$desktop" = mutter ]; then
  /usr/bin/python3 "$here/portal_dialog_accept.py" "$work/dialog" 2>"$work/dialog.err" &
  pids+=($!)
  wait_for 30 "the accessibility tree" grep -qs watching "$work/dialog"
fi

start_corvane "$corvane"
# A start that finds a permission missing opens the settings window, which takes the focus: the
# clients come once it has painted.
if grep -qs "Startup Decision: SHOW" "$log"; then
  wait_for 60 "the settings window" grep -qs "Page painted in window settings" "$log"
fi

# The user's keyboard, held for the run (KWin: the portal's; Mutter: its own remote keyboard): a seat
# without one gives no client the focus (Mutter). sway's headless seat goes without.
if [ "$desktop" != sway ]; then
  # shellcheck source=tests/desktop/desktop_keyboard.sh
  source "$here/desktop_keyboard.sh"
fi
wayland_hotkey

# sway's headless seat has no keyboard until a virtual one comes, so no client hears of its focus
# before: the compositor tells which window has it.
focused_on_sway() {
  swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def focused(node):
    if node.get("focused"):
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = focused(child)
        if found:
            return found
node = focused(json.load(sys.stdin)) or {}
sys.exit(0 if node.get("app_id") == sys.argv[1] else 1)' "$1"
}
if [ "$desktop" = sway ]; then
  SWAYSOCK=$(echo "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
  export SWAYSOCK
fi

# The first dictation into a GTK client, which records its field's whole text.
received_file="$work/gtk"
/usr/bin/python3 "$here/wayland_paste_target.py" "$received_file" 2>"$work/gtk.err" &
pids+=($!)
gtk_ready() { grep -qs ready "$received_file"; }
case "$desktop" in
  sway) wait_for 30 "the GTK client's focus" focused_on_sway wayland_paste_target.py ;;
  mutter)
    # Mutter's remote keyboard comes with its first key, and with it the client's focus: a key that
    # types nothing.
    for _ in 1 2 3 4 5 6; do
      keys tap alt
      deadline=$((SECONDS + 2))
      while ! gtk_ready && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
      gtk_ready && break
    done
    gtk_ready || fail "the GTK client got no focus"
    ;;
  *) wait_for 30 "the GTK client's focus" gtk_ready ;;
esac
received_text() {
  local line
  line=$(grep '^text ' "$received_file" | tail -n 1) || return 0
  /usr/bin/python3 -c 'import json, sys; sys.stdout.write(json.loads(sys.argv[1]))' "${line#text }"
}
dictate 1 "$work/speech.wav"

# The second into a terminal, which in raw mode writes every byte it is sent to the file at once.
received_file="$work/terminal"
terminal_command=(sh -c 'stty raw -echo && : > "$1" && exec cat > "$2"' sh "$work/terminal.ready" "$received_file")
if [ "$desktop" = sway ]; then
  foot --app-id foot -- "${terminal_command[@]}" 2>"$work/terminal.err" &
else
  xterm -u8 -geometry 80x24 -e "${terminal_command[@]}" 2>"$work/terminal.err" &
fi
pids+=($!)
wait_for 30 "the terminal" test -e "$work/terminal.ready"
[ "$desktop" != sway ] || wait_for 30 "the terminal's focus" focused_on_sway foot
received_text() { cat "$received_file" 2>/dev/null || true; }
dictate 2 "$work/speech.wav"

check_archive
check_states
end_corvane
echo "$run_name: passed"
