#!/usr/bin/env bash
# Time from process start to the main page's first command call, under Xvfb (median of several
# runs), and the idle memory of the native process (and of the web view's helper processes).
set -euo pipefail
build=${1:-build}
bin=$(realpath "$build/tavro")
runs=${RUNS:-7}

work=$(mktemp -d)
# The web view's helpers may still be writing their caches for a moment after the app ends.
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  echo "startup: could not remove $work" >&2
}
trap cleanup EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 0.5

times=()
for i in $(seq "$runs"); do
  home="$work/home$i"
  mkdir -p "$home"
  log="$work/log$i"
  start=$(date +%s%N)
  # Each run its own data folder: one instance per data folder.
  DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR= "$bin" "$work" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 400); do
    grep -q "first command call" "$log" && break
    sleep 0.025
  done
  end=$(date +%s%N)
  grep -q "first command call" "$log" || { echo "run $i: no command call seen"; cat "$log"; exit 1; }
  times+=($(( (end - start) / 1000000 )))
  if [ "$i" -eq "$runs" ]; then
    sleep 3
    rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
    kids=0
    for c in $(pgrep -P "$pid" || true); do
      kids=$((kids + $(awk '/VmRSS/ {print $2}' /proc/$c/status 2>/dev/null || echo 0)))
    done
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start to first command call: median ${sorted[$((runs / 2))]} ms (runs: ${times[*]} ms)"
echo "idle memory: native process ${rss} KiB RSS; web view helper processes ${kids} KiB RSS"
# The same figures for bench/table.mjs (bench/results.hpp describes the lines).
if [ -n "${TAVRO_BENCH_RESULTS:-}" ]; then
  {
    printf '{"id":"startup.first_call","figure":"start to the first command call, median","tavro":%s,"unit":"ms","note":"%s runs under Xvfb"}\n' \
      "${sorted[$((runs / 2))]}" "$runs"
    printf '{"id":"startup.rss","figure":"idle memory, native process (RSS)","tavro":%s,"unit":"MiB","note":"web view helper processes %s MiB RSS"}\n' \
      "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$(awk -v k="$kids" 'BEGIN { printf "%.1f", k / 1024 }')"
  } >>"$TAVRO_BENCH_RESULTS"
fi
