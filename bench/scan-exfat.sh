#!/usr/bin/env bash
# The installation scan over one folder of 20,000 small files on an exFAT
# disk (an image on a loop device, mounted through exfat-fuse as the tests
# mount theirs), against md5sum run on every processor over the same mounted
# files. Such a disk folds case, so every spelling of a name stats and the
# scan's path lookups must not list the folder once per file. Run by
# bench/run, which times the two sides in turn; the scan, at the window's
# pace, reports its own time (without reading the manifest), and its longest
# turn (the worst of its runs) goes before the ratios. Needs root,
# /dev/fuse, exfatprogs and exfat-fuse. QV_BENCH_FILES=N for another number
# of files.
bench_targets="bench_scan"
source "$QV_TOP/bench/lib/ours.bash"
bench_setup() {
  [[ $EUID -eq 0 ]] || { echo "scan-exfat needs root: it attaches and mounts a disk" >&2; exit 1; }
  [[ -w /dev/fuse ]] || { echo "scan-exfat needs /dev/fuse" >&2; exit 1; }
  PATH="$PATH:/usr/sbin:/sbin"
  local tool
  for tool in mkfs.exfat mount.exfat-fuse losetup; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (exfatprogs, exfat-fuse)" >&2; exit 1; }
  done
  local files=${QV_BENCH_FILES:-20000}
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-scan-exfat.XXXXXX")
  tree="$scratch/exfat"
  listing="$scratch/listing.txt"
  mkdir "$tree"
  # 4 KiB clusters: 20,000 files of 2,000 bytes take some 80 MB.
  truncate -s 512M "$scratch/exfat.img"
  mkfs.exfat -c 4K "$scratch/exfat.img" >/dev/null
  local loop
  loop=$(losetup -f --show "$scratch/exfat.img")
  if ! mount.exfat-fuse "$loop" "$tree" >/dev/null 2>&1; then
    losetup -d "$loop"
    echo "exfat-fuse could not mount $loop" >&2
    exit 1
  fi
  mounted=1
  # Detached now, the device goes by itself once the disk is unmounted.
  losetup -d "$loop"

  # The files are made beside the disk first, so that their digests come
  # from bytes that never went through it.
  local src="$scratch/src/Objects"
  mkdir -p "$src"
  head -c $((files * 2000)) /dev/urandom > "$scratch/bytes"
  (cd "$src" && split -a 5 -d -b 2000 --additional-suffix=.dat "$scratch/bytes" Part_)
  rm "$scratch/bytes"
  (cd "$scratch/src" && find Objects -type f -print0 | xargs -0 md5sum) |
    awk '{ printf "%s\t0\t0\t0\t%s\n", $1, $2 }' > "$listing"
  cp -r "$src" "$tree/"
  rm -rf "$scratch/src"
  echo "tree: $(wc -l < "$listing") files in one folder on exFAT, $(du -sh "$tree" | cut -f1)"
  find "$tree" -type f -print0 | xargs -0 cat > /dev/null
}
bench_cleanup() {
  if [[ -n "${mounted:-}" ]]; then
    umount "$tree" 2>/dev/null || umount -l "$tree"
  fi
  [[ -n "${scratch:-}" ]] && rm -rf "$scratch"
}
bench_ref() {
  (cd "$tree" && find . -type f -print0 | xargs -0 -P"$(nproc)" -n 64 md5sum > "$scratch/ref.txt")
}
bench_ours() {
  "$QV_BENCH_BIN/bench/bench_scan" "$tree" "$listing" >"$scratch/ours.out" || { cat "$scratch/ours.out" >&2; exit 1; }
  BENCH_TIME=$(head -n 1 "$scratch/ours.out" | cut -d' ' -f1)
  ours_record "$scratch/ours.out"
}
bench_report() { ours_report_turn; }
bench_check() {
  local n
  n=$(wc -l < "$scratch/ref.txt")
  if [[ "$n" -ne "$(wc -l < "$listing")" ]]; then
    echo "md5sum read $n files of $(wc -l < "$listing")" >&2
    exit 1
  fi
}
