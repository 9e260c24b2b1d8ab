# shellcheck shell=bash
# The desktop's keyboard (wayland_keys.py) as a coprocess, sourced by the Wayland desktop runs:
# `keys COMMAND...` sends one command and returns once the desktop took it. Needs the sourcing
# script's `fail` and `pids`.
coproc KEYS { exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/wayland_keys.py"; }
pids+=("$KEYS_PID")
keys() {
  local answer
  echo "$*" >&"${KEYS[1]}"
  read -r -t 30 answer <&"${KEYS[0]}" || fail "the keyboard did not answer '$*'"
  [ "$answer" = ok ] || fail "the keyboard answered '$answer' to '$*'"
}
read -r -t 30 keyboard_answer <&"${KEYS[0]}" && [ "$keyboard_answer" = ready ] || fail "the desktop's keyboard did not open"
