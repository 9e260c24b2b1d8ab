#!/bin/sh
# Starts corvane (inside a throw-away desktop) on a fresh data folder, waits for the end of its set-up in the day's log file,
# ends it with SIGTERM and expects a clean exit.
set -u
binary="$1"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
WEBKIT_DISABLE_COMPOSITING_MODE=1 CORVA_APP_DATA_DIR="$data" "$binary" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  if grep -q "Vexa app setup completed" "$data"/logs/app-*.log 2>/dev/null; then break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Vexa app setup completed" "$data"/logs/app-*.log; then
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "set-up did not complete"; else wait "$pid"; echo "corvane ended during set-up with status $?"; fi
  exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
