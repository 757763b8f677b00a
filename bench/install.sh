#!/usr/bin/env bash
# Fresh install of a generated release (20,000 files, about 2 GB, mostly zip,
# some 7z) from 4 nginx servers on loopback: the install engine driven at the
# window's pace, against aria2c fetching the same archives with 4
# connections from the same servers followed by unzip and 7z unpacking them.
# Run by bench/run, which times the two sides in turn and prints our side's
# longest turn (the worst of its runs) before the ratios.
# QV_BENCH_FILES and QV_BENCH_SIZE change the release's size.
bench_targets="bench_install_driver release-gen"
source "$QV_TOP/bench/lib/ours.bash"
bench_setup() {
  bin=${QV_BENCH_BIN:-$QV_TOP/build-bench}
  files=${QV_BENCH_FILES:-20000}
  size=${QV_BENCH_SIZE:-2G}
  work=$bin/install-bench
  rel=$work/rel-$files-$size
  mkdir -p "$work"

  # The release is kept between runs; its server list names the port.
  port=$(cat "$rel/port" 2>/dev/null || true)
  if [[ -z "$port" ]] || ! port_free "$port"; then
    port=
    for p in $(shuf -i 20000-60000 -n 100); do
      if port_free "$p"; then port=$p; break; fi
    done
    [[ -n "$port" ]] || { echo "no free port" >&2; exit 1; }
    rm -rf "$rel"
    echo "Generating the release ($files files, $size)..." >&2
    local servers=()
    for i in 0 1 2 3; do servers+=(--server "127.0.0.$((i + 2)):$port/"); done
    "$bin/tools/release-gen/release-gen" --out "$rel" --files "$files" --size "$size" "${servers[@]}" >&2
    echo "$port" >"$rel/port"
  fi

  mkdir -p "$work/nginx/tmp"
  {
    echo "daemon off; master_process off; worker_processes 1; pid $work/nginx/nginx.pid;"
    echo "error_log $work/nginx/error.log; events { worker_connections 512; }"
    echo "http { access_log off; default_type application/octet-stream;"
    echo "  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp; fastcgi_temp_path $work/nginx/tmp;"
    echo "  uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;"
    for i in 0 1 2 3; do echo "  server { listen 127.0.0.$((i + 2)):$port; root $rel/srv/$i; }"; done
    echo "}"
  } >"$work/nginx/nginx.conf"
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" >/dev/null 2>&1 &
  nginx_pid=$!
  for _ in $(seq 200); do port_free "$port" || break; sleep 0.05; done
  for i in 0 1 2 3; do
    (exec 3<>"/dev/tcp/127.0.0.$((i + 2))/$port") 2>/dev/null || { echo "nginx did not start" >&2; exit 1; }
  done

  folder=$(awk '$1 == "FINAL" { print $2 }' "$rel/web/_lookup_10_/server_list_10.txt")
  listing=$rel/expected/$folder/linux.txt
  count=$(wc -l <"$listing")
  echo "release: $count files"

  # The reference's list: the archives of a Linux installation, spread over
  # the servers.
  perl -ne '
    chomp; my ($md5, $size, $mode, $storage, $path) = split /\t/, $_, 5;
    my $suffix = $storage eq "zip" ? ".zip" : $storage eq "7z" ? ".7z" : "";
    my ($dir, $leaf) = $path =~ m{^(.*/)?([^/]*)$};
    my $url = $path . $suffix; $url =~ s{([^A-Za-z0-9\-._~/])}{sprintf("%%%02X", ord($1))}ge;
    my $server = ($. - 1) % 4;
    print "http://127.0.0.", $server + 2, ":'"$port"'/'"$folder"'/$url\n";
    print "  dir='"$work"'/ref/", $dir // "", "\n  out=$leaf$suffix\n";
  ' "$listing" >"$work/aria2.txt"
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.2/$1") 2>/dev/null; }

bench_cleanup() {
  [[ -n "${nginx_pid:-}" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [[ -n "${work:-}" ]] && rm -rf "$work/ours" "$work/ours.log" "$work/ours.out" "$work/ref"
  return 0
}

bench_before_ref() { rm -rf "$work/ref" && mkdir -p "$work/ref" && sync; }
bench_before_ours() { rm -rf "$work/ours" && sync; }

# Every folder's archives downloaded, then unpacked and deleted.
bench_ref() {
  aria2c -i "$work/aria2.txt" -j 4 -x 1 --max-connection-per-server=1 --file-allocation=none \
    --auto-file-renaming=false --allow-overwrite=true --console-log-level=error --summary-interval=0 \
    --download-result=hide -q
  (cd "$work/ref" && find . -type d -print0 | while IFS= read -r -d '' d; do
    (
      cd "$d"
      if compgen -G '*.zip' >/dev/null; then unzip -qqo '*.zip' >/dev/null 2>&1 && rm -f -- *.zip; fi
      if compgen -G '*.7z' >/dev/null; then 7z x -y -bd '*.7z' >/dev/null 2>&1 && rm -f -- *.7z; fi
    )
  done)
}

bench_ours() {
  "$bin/bench/bench_install_driver" "$rel/web/_lookup_10_/server_list_10.txt" "$rel/expected/$folder/directory.txt" \
    "$work/ours/" >"$work/ours.out" 2>&1 || { cat "$work/ours.out" >&2; tail -n 20 "$work/ours.log" >&2; exit 1; }
  ours_record "$work/ours.out"
}

bench_check() {
  local ref_files our_files
  ref_files=$(find "$work/ref" -type f | wc -l)
  our_files=$(find "$work/ours" -type f | wc -l)
  [[ "$ref_files" -eq "$count" ]] || { echo "reference installed $ref_files files of $count" >&2; exit 1; }
  [[ "$our_files" -eq "$count" ]] || { echo "the engine installed $our_files files of $count" >&2; exit 1; }
}

bench_report() { ours_report_turn; }
