#!/usr/bin/env bash
# The installation scan at the window's pace over a generated installed
# tree (a 20,000-file, 2 GB release), page cache warm, against md5sum run on
# every processor over the same files. Run by bench/run, which times the
# two sides in turn; the scan reports its own time (without reading the
# manifest), and its longest turn (the worst of its runs) goes before the
# ratios.
bench_targets="bench_scan release-gen"
source "$QV_TOP/bench/lib/ours.bash"
bench_setup() {
  local gen="$QV_TOP/build-bench/tools/release-gen/release-gen"
  [[ -x "$gen" ]] || { echo "release-gen was not built (the tests' tools are off?)" >&2; exit 1; }
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-scan.XXXXXX")
  "$gen" --out "$scratch/rel" --files 20000 --size 2G --tree >/dev/null
  rm -rf "$scratch/rel/srv"
  tree="$scratch/rel/expected/demo_1001/linux"
  listing="$scratch/rel/expected/demo_1001/linux.txt"
  echo "tree: $(wc -l < "$listing") files, $(du -sh "$tree" | cut -f1)"
  find "$tree" -type f -print0 | xargs -0 cat > /dev/null
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }
bench_ref() {
  (cd "$tree" && find . -type f -print0 | xargs -0 -P"$(nproc)" -n 64 md5sum > "$scratch/ref.txt")
}
bench_ours() {
  "$QV_BENCH_BIN/bench/bench_scan" "$tree" "$listing" >"$scratch/ours.out" || { cat "$scratch/ours.out" >&2; exit 1; }
  BENCH_TIME=$(head -n 1 "$scratch/ours.out" | cut -d' ' -f1)
  ours_record "$scratch/ours.out"
}
bench_report() { ours_report_turn; }
