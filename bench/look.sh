#!/usr/bin/env bash
# An update on an exFAT disk (an image on a loop device mounted through
# exfat-fuse, as the tests make one), where the engine reads a file again
# before it replaces or deletes it: the release replaces one of three large
# files with a small new version and drops the other two; a few small files
# stay. Ours: the engine's scan and run driven frame by frame as the update
# screens drive them (the new version served by nginx on loopback); it
# reports the run's time, from the plan to the last transfer (bench/run
# scan measures the scan), and its longest frame, printed per run and, over
# all runs, before the ratios. The reference: one md5sum of the three large
# files on the same disk. Before each run both sides get the same files:
# rewritten, dated an hour back (a file changed just before is read twice,
# which is not what this measures) and read once.
# QV_BENCH_MB: the size of each large file in MB (200); QV_BENCH_FRAME_MS:
# the time between frames (1).
bench_targets="bench_look"
bench_setup() {
  PATH="$PATH:/usr/sbin:/sbin"
  look_mb=${QV_BENCH_MB:-200}
  [[ "$look_mb" =~ ^[1-9][0-9]{0,4}$ ]] || { echo "QV_BENCH_MB: a whole number of MB" >&2; exit 1; }
  [[ $(id -u) -eq 0 ]] || { echo "attaching and mounting a disk needs root" >&2; exit 1; }
  [[ -w /dev/fuse ]] || { echo "no /dev/fuse" >&2; exit 1; }
  local tool
  for tool in truncate mkfs.exfat mount.exfat-fuse losetup umount nginx md5sum; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (exfatprogs, exfat-fuse, nginx-light)" >&2; exit 1; }
  done
  # The runner's cleanup (unmount, detach) runs on an interrupt too.
  trap 'exit 130' INT
  trap 'exit 143' TERM
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-look.XXXXXX")
  look_big=("Resources/map/terrain-1.dat" "Resources/map/old/terrain-2.dat" "Resources/map/old/terrain-3.dat")
  local small=("app.bin" "Resources/settings.txt" "Resources/map/index.txt" "Resources/plugins/readme.txt"
    "Output/preferences/keys.prf")
  local k
  echo "making the files (3 of $look_mb MB)..." >&2
  mkdir -p "$scratch/masters" "$scratch/srv/rel/Resources/map"
  for k in 0 1 2; do head -c "${look_mb}M" /dev/urandom >"$scratch/masters/big$k"; done
  # The release's new version of the first large file.
  head -c 1M /dev/urandom >"$scratch/srv/rel/${look_big[0]}"

  # The disk: room for the installation and the new version beside it.
  local image=$scratch/exfat.img
  truncate -s "$((look_mb * 3 + look_mb / 2 + 64))M" "$image"
  mkfs.exfat "$image" >"$scratch/disk.log" 2>&1 || { cat "$scratch/disk.log" >&2; exit 1; }
  look_loop=$(losetup -f --show "$image")
  look_image=$(realpath "$image")
  look_attached=1
  mkdir -p "$scratch/exfat"
  mount.exfat-fuse "$look_loop" "$scratch/exfat" >"$scratch/disk.log" 2>&1 || { cat "$scratch/disk.log" >&2; exit 1; }
  # Detached now, the device goes by itself once the disk's process lets
  # go of it after the unmount, even should this shell die first.
  losetup -d "$look_loop"
  look_attached=0
  [[ $(stat -f -c %t "$scratch/exfat") == 65735546 ]] || { echo "$scratch/exfat is no FUSE mount" >&2; exit 1; }
  inst=$scratch/exfat/install

  # The installation: the large files (rewritten before each run) and the
  # small ones that stay, all dated well before the runs.
  look_past=$(($(date +%s) - 3600))
  local listing=$scratch/listing.txt want=$scratch/want.txt new_md5 md5 path
  : >"$listing"
  : >"$want"
  new_md5=$(md5sum <"$scratch/srv/rel/${look_big[0]}" | cut -d' ' -f1)
  for k in 0 1 2; do
    md5=$(md5sum <"$scratch/masters/big$k" | cut -d' ' -f1)
    printf '%s  %s\n' "$md5" "${look_big[k]}" >>"$want"
    if ((k == 0)); then
      printf '%s\t%s\t%s\t%s\n' "$md5" "$new_md5" 1048576 "${look_big[k]}" >>"$listing"
    else
      printf '%s\t%s\t%s\t%s\n' "$md5" GONE 0 "${look_big[k]}" >>"$listing"
    fi
  done
  k=0
  for path in "${small[@]}"; do
    mkdir -p "$(dirname "$inst/$path")"
    head -c $((4096 << (2 * k))) /dev/urandom >"$inst/$path"
    look_date_back "$inst/$path"
    md5=$(md5sum <"$inst/$path" | cut -d' ' -f1)
    printf '%s\t%s\t%s\t%s\n' "$md5" "$md5" "$(stat -c %s "$inst/$path")" "$path" >>"$listing"
    k=$((k + 1))
  done

  # One download server on loopback.
  look_port=
  for k in $(shuf -i 20000-60000 -n 100); do
    if look_port_free "$k"; then look_port=$k; break; fi
  done
  [[ -n "$look_port" ]] || { echo "no free port" >&2; exit 1; }
  mkdir -p "$scratch/nginx/tmp"
  {
    echo "daemon off; master_process off; worker_processes 1; pid $scratch/nginx/nginx.pid;"
    echo "error_log $scratch/nginx/error.log; events { worker_connections 64; }"
    echo "http { access_log off; default_type application/octet-stream;"
    echo "  client_body_temp_path $scratch/nginx/tmp; proxy_temp_path $scratch/nginx/tmp; fastcgi_temp_path $scratch/nginx/tmp;"
    echo "  uwsgi_temp_path $scratch/nginx/tmp; scgi_temp_path $scratch/nginx/tmp;"
    echo "  server { listen 127.0.0.2:$look_port; root $scratch/srv; }"
    echo "}"
  } >"$scratch/nginx/nginx.conf"
  nginx -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -e "$scratch/nginx/error.log" >/dev/null 2>&1 &
  look_nginx_pid=$!
  for _ in $(seq 200); do look_port_free "$look_port" || break; sleep 0.05; done
  (exec 3<>"/dev/tcp/127.0.0.2/$look_port") 2>/dev/null || { echo "nginx did not start" >&2; exit 1; }

  look_worst_ms=0
  look_worst_step=none
  look_runs=0
  echo "installation on exFAT: 3 files of $look_mb MB (one replaced by 1 MB, two dropped), ${#small[@]} small files that stay"
}

# Whether the disk is in the tree, from the mount table alone: a look at
# a mount whose process died fails.
look_mounted() {
  local at=$scratch/exfat
  LOOK_AT=${at// /\\040} awk '$2 == ENVIRON["LOOK_AT"] { found = 1 } END { exit !found }' /proc/self/mounts
}

look_port_free() { ! (exec 3<>"/dev/tcp/127.0.0.2/$1") 2>/dev/null; }

# Whether the loop device still holds the image (the kernel adds
# " (deleted)" once its name is gone).
look_image_held() {
  local held
  held=$(cat "/sys/block/${look_loop#/dev/}/loop/backing_file" 2>/dev/null) || return 1
  [[ "$held" == "$look_image" || "$held" == "$look_image (deleted)" ]]
}

bench_cleanup() {
  if [[ -n "${look_nginx_pid:-}" ]]; then
    if kill "$look_nginx_pid" 2>/dev/null; then wait "$look_nginx_pid" 2>/dev/null || true; fi
    look_nginx_pid=
  fi
  [[ -n "${scratch:-}" ]] || return 0
  if look_mounted; then
    # Something still using it: out of the tree all the same.
    umount "$scratch/exfat" 2>/dev/null || umount -l "$scratch/exfat" || true
  fi
  if [[ -n "${look_loop:-}" ]]; then
    if ((${look_attached:-0})); then losetup -d "$look_loop" 2>/dev/null || true; fi
    # The disk's process closes the device a moment after the unmount.
    for _ in $(seq 100); do look_image_held || break; sleep 0.1; done
    if look_image_held; then echo "$look_loop still holds $look_image" >&2; fi
  fi
  if look_mounted; then
    echo "$scratch/exfat is still mounted: $scratch stays" >&2
  else
    rm -rf "$scratch"
  fi
  scratch=
  return 0
}

# Dates a file of the disk back to look_past. Both times: exfat-fuse
# ignores a change of the modification time alone.
look_date_back() {
  touch -d "@$look_past" "$1"
  [[ $(stat -c %Y "$1") == "$look_past" ]] || { echo "cannot date $1 back" >&2; exit 1; }
}

# The installation as it was before any run: the large files written
# again with the same bytes and dated back, then read once so that both
# sides find them in the page cache.
look_restore() {
  local k path
  for k in 0 1 2; do
    path=$inst/${look_big[k]}
    mkdir -p "$(dirname "$path")"
    rm -f "$path"
    cp "$scratch/masters/big$k" "$path"
    look_date_back "$path"
  done
  sync
  for k in 0 1 2; do cat "$inst/${look_big[k]}" >/dev/null; done
}
bench_before_ref() { look_restore; }
bench_before_ours() { look_restore; }

bench_ref() { (cd "$inst" && md5sum -- "${look_big[@]}" >"$scratch/ref.txt"); }

bench_ours() {
  local out=$scratch/ours.out line secs ms step
  "$QV_BENCH_BIN/bench/bench_look" "$scratch/listing.txt" "127.0.0.2:$look_port" "$inst/" "$scratch/ours.log" \
    "${QV_BENCH_FRAME_MS:-1}" >"$out" 2>&1 || {
    cat "$out" >&2
    tail -n 20 "$scratch/ours.log" >&2
    exit 1
  }
  line=$(grep -m1 '^result ' "$out") || { cat "$out" >&2; exit 1; }
  read -r _ secs ms step <<<"$line"
  BENCH_TIME=$secs
  echo "ours: $(grep -m1 '^run ' "$out")"
  look_runs=$((look_runs + 1))
  if awk -v a="$ms" -v b="$look_worst_ms" 'BEGIN { exit !(a > b) }'; then
    look_worst_ms=$ms
    look_worst_step=$step
  fi
}

# The reference read every byte of the large files.
bench_check() { cmp -s "$scratch/want.txt" "$scratch/ref.txt" || { echo "md5sum read other bytes" >&2; exit 1; }; }

bench_report() {
  printf 'longest frame %.1f ms (%s) over %d runs of ours\n' "$look_worst_ms" "$look_worst_step" "$look_runs"
}
