#!/usr/bin/env bash
# zip_to_file of a 300 MB zip of mixed members (many small, a few large)
# against "unzip -o -q" into a fresh folder. Prints "ratio unzip X": our time
# over unzip's.
set -euo pipefail
bin="$QV_BENCH_BIN/bench/bench_unpack"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-unzip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$bin" tree "$scratch/src"
(cd "$scratch/src" && zip -r -q ../test.zip .)
rm -rf "$scratch/src"
mkdir "$scratch/ref" "$scratch/ours"
cat "$scratch/test.zip" > /dev/null

now() { date +%s.%N; }
sync
t0=$(now)
unzip -o -q "$scratch/test.zip" -d "$scratch/ref"
t1=$(now)
sync
t2=$(now)
"$bin" zip "$scratch/test.zip" "$scratch/ours/" > /dev/null
t3=$(now)
if ! diff -r "$scratch/ref" "$scratch/ours" > /dev/null; then
  echo "the two extractions differ" >&2
  exit 1
fi
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v size="$(stat -c %s "$scratch/test.zip")" 'BEGIN {
  printf "archive %.0f MB: unzip %.3f s, zip_to_file %.3f s\n", size / 1e6, b - a, d - c
  printf "ratio unzip %.3f\n", (d - c) / (b - a)
}'
