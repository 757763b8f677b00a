#!/usr/bin/env bash
# One installer frame drawn through the drawing library against plain GL 1.1
# drawing the same picture, each side under its own private Xvfb with Mesa.
# Run by bench/run, which times the two sides in turn; each side reports the
# time of its frames alone (not the server's start). QV_BENCH_FRAMES frames
# a run (300 by default).
bench_targets="bench_frame"
bench_setup() {
  bin="$QV_BENCH_BIN/bench/bench_frame"
  frames=${QV_BENCH_FRAMES:-300}
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-frame.XXXXXX")
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }
bench_ref() { BENCH_TIME=$("$bin" ref "$frames" "$scratch/ref.rgb"); }
bench_ours() { BENCH_TIME=$("$bin" ours "$frames" "$scratch/ours.rgb"); }
bench_check() { "$bin" compare "$scratch/ref.rgb" "$scratch/ours.rgb" || exit 1; }
