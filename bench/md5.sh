#!/usr/bin/env bash
# calc_file_md5 of a 1 GiB file, page cache warm, against md5sum of the same
# file. Prints "ratio md5 X": our time over md5sum's.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-md5.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
file="$scratch/data.bin"
head -c $((1 << 30)) /dev/urandom > "$file"
cat "$file" > /dev/null

now() { date +%s.%N; }
t0=$(now)
ref=$(md5sum "$file" | cut -d' ' -f1)
t1=$(now)
ours=$("$QV_BENCH_BIN/bench/bench_md5" "$file" | cut -d' ' -f1)
t2=$(now)
if [[ "$ref" != "$ours" ]]; then
  echo "digests differ: md5sum $ref, ours $ours" >&2
  exit 1
fi
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
  printf "md5sum %.3f s, calc_file_md5 %.3f s\n", b - a, c - b
  printf "ratio md5 %.3f\n", (c - b) / (b - a)
}'
