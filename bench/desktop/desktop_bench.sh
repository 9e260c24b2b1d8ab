#!/usr/bin/env bash
# Desktop figures of corvane under Xvfb (run by hand, not by the tests), each beside its target:
#   cold start to tray ready      launch until the tray's status notifier item is on the session bus
#   idle PSS                      Pss (smaps_rollup) of corvane and every process under it (its WebKit
#                                 web and network processes), no window open, no model, once settled
#   idle CPU                      utime + stime (/proc/PID/stat) of the same processes over IDLE_SECONDS,
#                                 no window open, in % of one core
#   settings open to painted      second launch (hand-over) until the settings page has painted
#   PSS with the settings open    for reference, no target
# PSS shares library pages with every process that maps them, so other WebKit programs on the
# machine lower it: beside it are its anonymous part and family_memory.py's count of the resident
# pages as if the family ran alone (each page once; pages shared with the X server and the bus count
# whole there, so that figure is the higher one).
# Each CPU set is measured in turn (taskset -c; "all" runs unpinned), with the load average.
#
#   bench/desktop/desktop_bench.sh [BUILD_DIR] [RUNS]     (defaults: build/release, 3)
#   CORVA_BENCH_CPU_SETS="all 6-7"  CORVA_BENCH_IDLE_SECONDS=30  CORVA_BENCH_SETTLE_SECONDS=5
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
binary=$build/corvane
[ -x "$binary" ] || { echo "desktop_bench: build corvane first ($binary)" >&2; exit 2; }

if [ -z "${CORVA_BENCH_INSIDE:-}" ]; then
  exec env CORVA_BENCH_INSIDE=1 "$root/scripts/desktop-session" --dbus -- "$0" "$build" "$runs"
fi

cpu_sets=${CORVA_BENCH_CPU_SETS:-all 6-7}
idle_seconds=${CORVA_BENCH_IDLE_SECONDS:-30}
settle_seconds=${CORVA_BENCH_SETTLE_SECONDS:-5}
ticks=$(getconf CLK_TCK)

export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
now_ms() { date +%s%3N; }
log_has() { grep -q -- "$2" "$1"/logs/app-*.log 2>/dev/null; }
tray_ready() {
  gdbus introspect --session --dest com.corva.app --object-path /org/ayatana/NotificationItem/main 2>/dev/null \
    | grep -q org.kde.StatusNotifierItem
}
# The process and every process under it.
family() {
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid" 2>/dev/null); do family "$child"; done
}
# A smaps_rollup field (Pss, Pss_Anon) summed over the family, in kB.
pss_kb() {
  local total=0 pid value
  for pid in $(family "$1"); do
    value=$(awk -v f="${2:-Pss}:" '$1 == f {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}
# The libraries' pages count shared with every other process that maps them: WebKit processes
# outside the family (other programs, other test runs) make the PSS smaller than it is alone.
foreign_webkit() {
  local ours
  ours=" $(family "$1" | tr '\n' ' ') "
  pgrep WebKitWebProces 2>/dev/null | while read -r pid; do [[ $ours == *" $pid "* ]] || echo "$pid"; done | wc -l
}
cpu_ticks() {
  local total=0 pid value
  for pid in $(family "$1"); do
    # Fields 14 and 15 after the parenthesised name, which may hold spaces.
    value=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{print $12 + $13}' || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}
names() { for pid in $(family "$1"); do cat "/proc/$pid/comm" 2>/dev/null; done | sort | uniq -c | tr -s ' \n' ' '; }
median() { sort -n | awk '{v[NR] = $1} END {if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t ? "met" : "missed")}'; }

summary() {
  local m verdict
  m=$(printf '%s\n' $2 | median)
  if [ "$4" = - ]; then
    verdict="no target"
  elif [ "$5" = any ] || [ "$5" = "$count" ]; then
    verdict="target <= $4 $3: $(verdict "$m" "$4")"
  else
    verdict="target <= $4 $3 is set for $5 CPUs"
  fi
  printf '%-44s %8s %-4s median of %s   %s\n' "$1" "$m" "$3" "$runs" "$verdict"
}

measure_set() {
  local set=$1 pin=() count
  if [ "$set" = all ]; then count=$(nproc); else pin=(taskset -c "$set"); count=$("${pin[@]}" nproc); fi
  echo "== CPU set $set ($count CPUs); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  local trays=() cpus=() psses=() anons=() alones=() pages=() opens=()
  for run in $(seq 1 "$runs"); do
    local data pid start tray before after cpu pss opened page open_pss
    data=$(mktemp -d)
    printf '{"onboarding_completed": true, "start_hidden": true}\n' >"$data/settings.json"
    start=$(now_ms)
    CORVA_APP_DATA_DIR=$data "${pin[@]}" "$binary" >/dev/null 2>&1 &
    pid=$!
    until tray_ready; do sleep 0.02; done
    tray=$(( $(now_ms) - start ))
    until log_has "$data" "Vexa app setup completed"; do sleep 0.02; done
    sleep "$settle_seconds"
    pss=$(( $(pss_kb "$pid") / 1024 ))
    local anon foreign
    anon=$(( $(pss_kb "$pid" Pss_Anon) / 1024 ))
    foreign=$(foreign_webkit "$pid")
    local alone
    alone=$(( $(python3 "$root/bench/desktop/family_memory.py" $(family "$pid")) / 1024 ))
    before=$(cpu_ticks "$pid")
    sleep "$idle_seconds"
    after=$(cpu_ticks "$pid")
    cpu=$(awk -v d=$((after - before)) -v t="$ticks" -v s="$idle_seconds" 'BEGIN {printf "%.2f", 100 * d / t / s}')
    local processes
    processes=$(names "$pid")
    opened=$(now_ms)
    CORVA_APP_DATA_DIR=$data "${pin[@]}" "$binary" >/dev/null 2>&1
    until log_has "$data" "Page painted in window settings"; do sleep 0.005; done
    page=$(( $(now_ms) - opened ))
    sleep 2
    open_pss=$(( $(pss_kb "$pid") / 1024 ))
    echo "run $run: tray ${tray} ms; idle PSS ${pss} MiB (anonymous ${anon} MiB, alone ${alone} MiB; ${foreign} other web processes on the machine); idle CPU ${cpu} %; settings painted ${page} ms;" \
         "PSS with settings ${open_pss} MiB; processes: ${processes}"
    trays+=("$tray"); cpus+=("$cpu"); psses+=("$pss"); anons+=("$anon"); alones+=("$alone"); pages+=("$page"); opens+=("$open_pss")
    kill -TERM "$pid"; wait "$pid" || true
    rm -rf "$data"
  done
  # name, figures, unit, target, the CPU count the target is set for (any: every set)
  summary "cold start to tray ready" "${trays[*]}" ms 400 8
  summary "second launch to settings painted" "${pages[*]}" ms 500 any
  summary "idle CPU over ${idle_seconds} s, % of one core" "${cpus[*]}" % 0.3 2
  summary "idle PSS, no window" "${psses[*]}" MiB 200 any
  summary "  of it anonymous (not shared with others)" "${anons[*]}" MiB - any
  summary "  resident pages as if alone" "${alones[*]}" MiB - any
  summary "PSS with the settings open" "${opens[*]}" MiB - any
  echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

for set in $cpu_sets; do measure_set "$set"; done
