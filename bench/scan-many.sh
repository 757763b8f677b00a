#!/usr/bin/env bash
# The update's scan over the installed tree of install-many's release (some
# 50,000 small files in about 500 folders), page cache warm: the engine's
# checksum_directory at the window's pace (bench_scan), against md5sum run
# on every processor over the same files. Run by bench/run, which times the
# two sides in turn (the scan reports its own time, without reading the
# manifest); before the ratios it prints our side's longest turn, its whole
# folder listings (the most of one folder, all of them) and its peak memory,
# each the worst of its runs. The release is made once and kept
# (bench/lib/many.bash says how to change its size).
bench_targets="bench_scan release-gen"
source "$QV_TOP/bench/lib/ours.bash"
source "$QV_TOP/bench/lib/many.bash"

bench_setup() {
  many_release
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-scan-many.XXXXXX")
  awk -F'\t' '{ print $1 "  " $5 }' "$listing" | LC_ALL=C sort >"$scratch/want.txt"
  find "$tree" -type f -print0 | xargs -0 cat >/dev/null
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }

bench_ref() {
  (cd "$tree" && find . -type f -print0 | xargs -0 -P"$(nproc)" -n 64 md5sum >"$scratch/ref.txt")
}

bench_ours() {
  "$QV_BENCH_BIN/bench/bench_scan" "$tree" "$listing" >"$scratch/ours.out" || { cat "$scratch/ours.out" >&2; exit 1; }
  BENCH_TIME=$(head -n 1 "$scratch/ours.out" | cut -d' ' -f1)
  ours_record "$scratch/ours.out"
  echo "ours: $(head -n 1 "$scratch/ours.out")"
}

# md5sum read the bytes of the listing (ours fails unless every file matched).
bench_check() {
  if ! cmp -s "$scratch/want.txt" <(sed 's|  \./|  |' "$scratch/ref.txt" | LC_ALL=C sort); then
    echo "md5sum read other files or bytes than the listing has" >&2
    exit 1
  fi
}

bench_report() { ours_report_all; }
