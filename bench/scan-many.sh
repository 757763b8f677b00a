#!/usr/bin/env bash
# The update's scan over the installed tree of install-many's release (some
# 50,000 small files in about 500 folders), page cache warm: the engine's
# checksum_directory at the window's pace (bench_scan), against md5sum run
# on every processor over the same files. Run by bench/run, which times the
# two sides in turn (the scan reports its own time, without reading the
# manifest); before the ratios it prints our side's longest turn, its whole
# folder listings (the most of one folder, all of them) and its peak memory,
# each the worst of its runs, and the system calls per file of each side,
# from one more run of each under strace -f -c (untimed). The release is
# made once and kept (bench/lib/many.bash says how to change its size).
# md5sum runs as one process per processor, the files split evenly: the
# start of a process then costs next to nothing, as the scan's own does not
# count.
bench_targets="bench_scan release-gen"
source "$QV_TOP/bench/lib/ours.bash"
source "$QV_TOP/bench/lib/many.bash"

bench_setup() {
  many_release
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-scan-many.XXXXXX")
  awk -F'\t' '{ print $1 "  " $5 }' "$listing" | LC_ALL=C sort >"$scratch/want.txt"
  find "$tree" -type f -print0 | xargs -0 cat >/dev/null
  tree_files=$(find "$tree" -type f | wc -l)
  per_process=$(((tree_files + $(nproc) - 1) / $(nproc)))
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }

bench_ref() {
  (cd "$tree" && find . -type f -print0 | xargs -0 -P"$(nproc)" -n "$per_process" md5sum >"$scratch/ref.txt")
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

# The system calls of one traced run of a side (all its processes and
# threads; not the scan's sleeps between turns, which only pace it, nor
# the listing of the tree that md5sum is handed) per file of the tree.
calls_per_file() {
  local out=$1
  shift
  strace -f -c -o "$out" "$@" >/dev/null
  awk -v files="$tree_files" '
    /^-/ { table = 1; next }
    table && $NF != "total" && $NF != "clock_nanosleep" && $NF != "clock_nanosleep_time64" { calls += $4 }
    END { printf "%.1f", calls / files }' "$out"
}

bench_report() {
  ours_report_all
  local ours ref
  ours=$(calls_per_file "$scratch/ours.strace" "$QV_BENCH_BIN/bench/bench_scan" "$tree" "$listing")
  (cd "$tree" && find . -type f -print0 >"$scratch/files.list")
  ref=$(cd "$tree" && calls_per_file "$scratch/ref.strace" \
    xargs -0 -a "$scratch/files.list" -P"$(nproc)" -n "$per_process" md5sum)
  echo "calls per file: ours $ours, md5sum $ref"
}
