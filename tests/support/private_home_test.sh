#!/usr/bin/env bash
# tests/support/private-home against a stand-in real home: the command sees a private HOME and XDG
# folders, and a change to the real home fails the run.
set -euo pipefail
wrapper="$(dirname "$0")/private-home"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
real="$work/real"
mkdir -p "$real/.config/autostart" "$real/.cache/ccache"
fail() { echo "private_home_test: $*" >&2; exit 1; }

# What the command writes through HOME and the XDG variables stays out of the real home.
HOME="$real" "$wrapper" -- sh -c 'mkdir -p "$XDG_CONFIG_HOME/autostart" && touch "$XDG_CONFIG_HOME/autostart/a.desktop" \
  "$HOME/.cookie" "$XDG_DATA_HOME/d" "$XDG_CACHE_HOME/c" "$XDG_STATE_HOME/s" "$TMPDIR/t"' ||
  fail "a command that keeps to its private home failed"
[ -z "$(find "$real" -type f)" ] || fail "the private home's files reached the real home"

# A change to the real home fails the run, even when the command succeeds.
if HOME="$real" "$wrapper" -- touch "$real/.config/autostart/b.desktop" 2>"$work/err"; then
  fail "a login entry in the real home went unnoticed"
fi
grep -q "autostart/b.desktop" "$work/err" || fail "the report does not name the new file: $(cat "$work/err")"
rm "$real/.config/autostart/b.desktop"
if HOME="$real" "$wrapper" -- touch "$real/.profile" 2>/dev/null; then fail "a new file at the top level went unnoticed"; fi
rm "$real/.profile"

# The shared caches of builds and browsers may change meanwhile; the command's status is kept.
HOME="$real" "$wrapper" -- touch "$real/.cache/ccache/entry" || fail "a ccache entry failed the run"
status=0
HOME="$real" "$wrapper" -- sh -c 'exit 3' || status=$?
[ "$status" -eq 3 ] || fail "the command's status $status was not kept"
