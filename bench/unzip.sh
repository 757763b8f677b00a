#!/usr/bin/env bash
# zip_to_file of a 300 MB zip of mixed members (many small, a few large)
# against "unzip -o -q", each into a fresh folder. Run by bench/run, which
# times the two sides in turn.
bench_targets="bench_unpack"
bench_setup() {
  bin="$QV_BENCH_BIN/bench/bench_unpack"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-unzip.XXXXXX")
  "$bin" tree "$scratch/src"
  (cd "$scratch/src" && zip -r -q ../test.zip .)
  rm -rf "$scratch/src"
  cat "$scratch/test.zip" > /dev/null
  echo "archive $(($(stat -c %s "$scratch/test.zip") / 1000000)) MB"
}
bench_cleanup() { [[ -n "${scratch:-}" ]] && rm -rf "$scratch"; }
bench_before_ref() { rm -rf "$scratch/ref" && mkdir "$scratch/ref" && sync; }
bench_before_ours() { rm -rf "$scratch/ours" && mkdir "$scratch/ours" && sync; }
bench_ref() { unzip -o -q "$scratch/test.zip" -d "$scratch/ref"; }
bench_ours() { "$bin" zip "$scratch/test.zip" "$scratch/ours/" > /dev/null; }
bench_check() {
  if ! diff -r "$scratch/ref" "$scratch/ours" > /dev/null; then
    echo "the two extractions differ" >&2
    exit 1
  fi
}
