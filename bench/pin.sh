# Sourced by the benchmark scripts: `pinned CMD...` runs CMD on the CPUs the benchmarks share,
# so that Tavro and the tool it is set beside (its children inherit the set) run on the same
# cores. TAVRO_BENCH_CPUS is a taskset core list; unset, the last three cores (the terminal
# benchmark's default); empty, no pinning.
bench_cpus() {
  if [ -n "${TAVRO_BENCH_CPUS+set}" ]; then
    echo "$TAVRO_BENCH_CPUS"
    return
  fi
  local n
  n=$(nproc --all)
  if [ "$n" -gt 3 ]; then echo "$((n - 3))-$((n - 1))"; fi
}

pinned() {
  local cpus
  cpus=$(bench_cpus)
  if [ -n "$cpus" ] && command -v taskset >/dev/null 2>&1; then
    echo "(on CPUs $cpus; load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    taskset -c "$cpus" "$@"
  else
    "$@"
  fi
}
