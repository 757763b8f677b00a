#!/usr/bin/env bash
# p7z_to_file of the unzip benchmark's content packed as a 7z (LZMA2)
# against "7z x -y". The folders are made beforehand (p7z_to_file writes
# files into existing folders). Prints "ratio 7z X": our time over 7z's.
set -euo pipefail
bin="$QV_BENCH_BIN/bench/bench_unpack"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-7z.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$bin" tree "$scratch/src"
(cd "$scratch/src" && 7z a -m0=lzma2 ../test.7z . > /dev/null)
mkdir "$scratch/ref" "$scratch/ours"
(cd "$scratch/src" && find . -type d -exec mkdir -p "$scratch/ours/{}" \;)
rm -rf "$scratch/src"
cat "$scratch/test.7z" > /dev/null

now() { date +%s.%N; }
sync
t0=$(now)
7z x -y -o"$scratch/ref" "$scratch/test.7z" > /dev/null
t1=$(now)
sync
t2=$(now)
"$bin" 7z "$scratch/test.7z" "$scratch/ours/" > /dev/null
t3=$(now)
if ! diff -r "$scratch/ref" "$scratch/ours" > /dev/null; then
  echo "the two extractions differ" >&2
  exit 1
fi
# For the record: 7z x decodes the blocks of an LZMA2 stream on several
# threads; libarchive decodes it on one. 7z x on one thread, for comparison:
rm -rf "$scratch/ref"
sync
t4=$(now)
7z x -y -mmt=1 -o"$scratch/ref" "$scratch/test.7z" > /dev/null
t5=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" -v f="$t5" -v size="$(stat -c %s "$scratch/test.7z")" 'BEGIN {
  printf "archive %.0f MB: 7z x %.3f s, p7z_to_file %.3f s\n", size / 1e6, b - a, d - c
  printf "7z x on one thread %.3f s: p7z_to_file takes %.3f of that\n", f - e, (d - c) / (f - e)
  printf "ratio 7z %.3f\n", (d - c) / (b - a)
}'
