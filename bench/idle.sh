#!/usr/bin/env bash
# The CPU the installer takes on its welcome screen doing nothing: the
# program under its own Xvfb, left to settle, then the CPU time of the
# process (all its threads, from /proc) over QV_BENCH_SECONDS seconds (10
# by default) as a percentage of one core. Run by bench/run, which prints
# the last line "idle X".
bench_targets="aviarix_installer"
bench_setup() {
  bin=${QV_BENCH_BIN:-$QV_TOP/build-bench}/Installer-f/aviarix_installer
  secs=${QV_BENCH_SECONDS:-10}
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-idle.XXXXXX")
  xvfb_pid=
  app_pid=
}

# Runs from bench/run's exit trap under set -e: a killed child's status
# from wait must not end it before Xvfb is stopped too.
bench_cleanup() {
  local pid
  for pid in "${app_pid:-}" "${xvfb_pid:-}"; do
    [[ -n "$pid" ]] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ -n "${scratch:-}" ]] && rm -rf "$scratch"
  return 0
}

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

bench_measure() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
  [[ -s "$scratch/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
  local display=:$(head -1 "$scratch/display")
  mkdir -p "$scratch/home"
  # Nothing answers on that port: nothing leaves the machine.
  HOME=$scratch/home TMPDIR=$scratch DISPLAY=$display AVIARIX_WEB_HOST=127.0.0.1:9 \
    "$bin" --lang=en "--log_path=$scratch/log.txt" >"$scratch/out.txt" 2>&1 &
  app_pid=$!
  # The welcome screen is up once the window is mapped; then a few seconds
  # more for start-up work to finish.
  for _ in $(seq 600); do
    DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Vireld"' && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/out.txt" >&2; exit 1; }
    sleep 0.1
  done
  sleep 3
  local hz t0 t1 c0 c1
  hz=$(getconf CLK_TCK)
  c0=$(cpu_ticks "$app_pid"); t0=$EPOCHREALTIME
  sleep "$secs"
  c1=$(cpu_ticks "$app_pid"); t1=$EPOCHREALTIME
  awk -v c="$((c1 - c0))" -v hz="$hz" -v a="$t0" -v b="$t1" 'BEGIN { printf "idle %.1f\n", 100 * c / hz / (b - a) }'
}
