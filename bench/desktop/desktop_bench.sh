#!/usr/bin/env bash
# Desktop figures of corvane under Xvfb (run by hand, not by the tests):
#   cold start to tray ready      launch until the tray's status notifier item is on the session bus
#   settings open to page loaded  second launch (hand-over) until the settings page has finished loading
#   resident memory idle          VmRSS of corvane (and of its web processes) with the panels created,
#                                 the settings window open, after the set-up has settled
#
#   bench/desktop/desktop_bench.sh [BUILD_DIR] [RUNS]     (defaults: build/release, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
binary=$build/corvane
[ -x "$binary" ] || { echo "desktop_bench: build corvane first ($binary)" >&2; exit 2; }

if [ -z "${CORVA_BENCH_INSIDE:-}" ]; then
  exec env CORVA_BENCH_INSIDE=1 "$root/scripts/desktop-session" --dbus -- "$0" "$build" "$runs"
fi

export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
now_ms() { date +%s%3N; }
log_has() { grep -q -- "$2" "$1"/logs/app-*.log 2>/dev/null; }
tray_ready() {
  gdbus introspect --session --dest com.corva.app --object-path /org/ayatana/NotificationItem/main 2>/dev/null \
    | grep -q org.kde.StatusNotifierItem
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
web_rss_kb() {
  local total=0 pid
  for pid in $(pgrep -P "$1" 2>/dev/null); do total=$((total + $(rss_kb "$pid"))); done
  echo "$total"
}

for run in $(seq 1 "$runs"); do
  data=$(mktemp -d)
  printf '{"onboarding_completed": true, "start_hidden": true}\n' >"$data/settings.json"
  start=$(now_ms)
  CORVA_APP_DATA_DIR=$data "$binary" >/dev/null 2>&1 &
  pid=$!
  until tray_ready; do sleep 0.005; done
  tray=$(( $(now_ms) - start ))
  until log_has "$data" "Vexa app setup completed"; do sleep 0.01; done
  opened=$(now_ms)
  CORVA_APP_DATA_DIR=$data "$binary" >/dev/null 2>&1
  until log_has "$data" "Page loaded in window settings"; do sleep 0.005; done
  page=$(( $(now_ms) - opened ))
  sleep 3  # let the set-up's background work settle before reading memory
  echo "run $run: cold start to tray ready ${tray} ms; settings open to page loaded ${page} ms;" \
       "idle RSS corvane $(( $(rss_kb "$pid") / 1024 )) MiB, web processes $(( $(web_rss_kb "$pid") / 1024 )) MiB"
  kill -TERM "$pid"; wait "$pid" || true
  rm -rf "$data"
done
