# The release of many small files that install-many and scan-many share:
# made once by release-gen under build-bench/many-bench/ and kept, with the
# tree a Linux installation of it holds. Its two servers name port 1; the
# install writes the port it serves on into its own copy of the server list.
# QV_BENCH_FILES: the release's files (63,000: some 50,000 of them a Linux
# installation's, the rest other platforms' and scenery); QV_BENCH_FOLDERS:
# the folders they go into (490, beside a few fixed ones); QV_BENCH_SIZE:
# their total size (250M).
many_release() {
  local files=${QV_BENCH_FILES:-63000} folders=${QV_BENCH_FOLDERS:-490} size=${QV_BENCH_SIZE:-250M}
  many_dir=$QV_BENCH_BIN/many-bench
  rel=$many_dir/rel-$files-$folders-$size
  if [[ ! -f "$rel/made" ]]; then
    rm -rf "$rel"
    mkdir -p "$many_dir"
    echo "Generating the release ($files files in $folders folders, $size)..." >&2
    "$QV_BENCH_BIN/tools/release-gen/release-gen" --out "$rel" --files "$files" --folders "$folders" --size "$size" \
      --tree --server 127.0.0.2:1/ --server 127.0.0.3:1/ >&2
    touch "$rel/made"
  fi
  folder=$(awk '$1 == "FINAL" { print $2 }' "$rel/web/_lookup_10_/server_list_10.txt")
  listing=$rel/expected/$folder/linux.txt
  tree=$rel/expected/$folder/linux
  count=$(wc -l <"$listing")
  echo "release: $count files of a Linux installation in $(find "$tree" -mindepth 1 -type d | wc -l) folders," \
    "$(du -sh "$tree" | cut -f1)"
}
