#!/usr/bin/env bash
# The installation scan over a generated installed tree (a 20,000-file,
# 2 GB release), page cache warm, against md5sum run on every processor
# over the same files. Each side runs twice; the better time counts.
# Prints "ratio scan X": our time over the reference's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
gen="$top/build-bench/tools/release-gen/release-gen"
[[ -x "$gen" ]] || { echo "release-gen was not built (the tests' tools are off?)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-scan.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$gen" --out "$scratch/rel" --files 20000 --size 2G --tree >/dev/null
rm -rf "$scratch/rel/srv"
tree="$scratch/rel/expected/demo_1001/linux"
listing="$scratch/rel/expected/demo_1001/linux.txt"
echo "tree: $(wc -l < "$listing") files, $(du -sh "$tree" | cut -f1)"

# Warm the page cache.
find "$tree" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s.%N; }
ref() {
  local t0 t1
  t0=$(now)
  (cd "$tree" && find . -type f -print0 | xargs -0 -P"$(nproc)" -n 64 md5sum > "$scratch/ref.txt")
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
ours() {
  "$QV_BENCH_BIN/bench/bench_scan" "$tree" "$listing" | cut -d' ' -f1
}
r1=$(ref); o1=$(ours); r2=$(ref); o2=$(ours)
echo "md5sum ($(nproc) processes): $r1 s, $r2 s; scan: $o1 s, $o2 s"
awk -v r1="$r1" -v r2="$r2" -v o1="$o1" -v o2="$o2" 'BEGIN {
  r = r1 < r2 ? r1 : r2; o = o1 < o2 ? o1 : o2
  printf "ratio scan %.3f\n", o / r
}'
