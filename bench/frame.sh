#!/usr/bin/env bash
# One installer frame through the drawing library against plain GL 1.1
# drawing the same picture, under a private Xvfb with Mesa.
# Prints "ratio frame X": our time per frame over plain GL's.
set -euo pipefail
"$QV_BENCH_BIN/bench/bench_frame" "${QV_BENCH_ROUNDS:-15}"
