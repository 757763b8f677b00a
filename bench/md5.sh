#!/usr/bin/env bash
# calc_file_md5 of a 1 GiB file, page cache warm, against md5sum of the same
# file. Run by bench/run, which times the two sides in turn.
bench_targets="bench_md5"
bench_setup() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-md5.XXXXXX")
  file="$scratch/data.bin"
  head -c $((1 << 30)) /dev/urandom > "$file"
  cat "$file" > /dev/null
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }
bench_ref() { md5sum "$file" | cut -d' ' -f1 > "$scratch/ref.txt"; }
bench_ours() { "$QV_BENCH_BIN/bench/bench_md5" "$file" | cut -d' ' -f1 > "$scratch/ours.txt"; }
bench_check() {
  if ! cmp -s "$scratch/ref.txt" "$scratch/ours.txt"; then
    echo "digests differ: md5sum $(cat "$scratch/ref.txt"), ours $(cat "$scratch/ours.txt")" >&2
    exit 1
  fi
}
