#!/usr/bin/env bash
# p7z_to_file of the unzip benchmark's content packed as a 7z (LZMA2)
# against "7z x -y". The folders are made beforehand (p7z_to_file writes
# files into existing folders). Run by bench/run, which times the two sides
# in turn.
#
# For the record: 7z x decodes the blocks of an LZMA2 stream on several
# threads; libarchive decodes it on one. QV_BENCH_7Z_THREADS=1 compares
# with "7z x -mmt=1" instead.
bench_targets="bench_unpack"
bench_setup() {
  bin="$QV_BENCH_BIN/bench/bench_unpack"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-7z.XXXXXX")
  "$bin" tree "$scratch/src"
  (cd "$scratch/src" && 7z a -m0=lzma2 ../test.7z . > /dev/null)
  (cd "$scratch/src" && find . -type d > "$scratch/folders.txt")
  rm -rf "$scratch/src"
  cat "$scratch/test.7z" > /dev/null
  threads=()
  [[ -n "${QV_BENCH_7Z_THREADS:-}" ]] && threads=("-mmt=$QV_BENCH_7Z_THREADS")
  echo "archive $(($(stat -c %s "$scratch/test.7z") / 1000000)) MB"
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }
bench_before_ref() { rm -rf "$scratch/ref" && mkdir "$scratch/ref" && sync; }
bench_before_ours() {
  rm -rf "$scratch/ours" && mkdir "$scratch/ours"
  (cd "$scratch/ours" && xargs -d '\n' mkdir -p < "$scratch/folders.txt")
  sync
}
bench_ref() { 7z x -y "${threads[@]}" -o"$scratch/ref" "$scratch/test.7z" > /dev/null; }
bench_ours() { "$bin" 7z "$scratch/test.7z" "$scratch/ours/" > /dev/null; }
bench_check() {
  if ! diff -r "$scratch/ref" "$scratch/ours" > /dev/null; then
    echo "the two extractions differ" >&2
    exit 1
  fi
}
