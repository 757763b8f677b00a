#!/usr/bin/env bash
# Fresh install of a release of some 50,000 small files (a few KB each, zip,
# 7z and plain as release-gen mixes them) in about 500 folders, from two
# nginx servers on loopback: the install engine driven at the window's pace
# (bench_install_driver), against aria2c fetching the same archives with one
# connection per server, two in all, followed by unzip and 7z unpacking them
# on every processor and deleting them. Run by bench/run, which times the two
# sides in turn; before the ratios it prints our side's longest turn, its
# whole folder listings (the most of one folder, all of them) and its peak
# memory, each the worst of its runs. The release is made once and kept
# (bench/lib/many.bash says how to change its size).
bench_targets="bench_install_driver release-gen"
source "$QV_TOP/bench/lib/ours.bash"
source "$QV_TOP/bench/lib/many.bash"

bench_setup() {
  many_release
  work=$many_dir/install
  rm -rf "$work"
  mkdir -p "$work/nginx/tmp"

  port=
  for p in $(shuf -i 20000-60000 -n 100); do
    if port_free "$p"; then port=$p; break; fi
  done
  [[ -n "$port" ]] || { echo "no free port" >&2; exit 1; }
  sed -E "s/^SERVER (127\.0\.0\.[23]):1\$/SERVER \1:$port/" "$rel/web/_lookup_10_/server_list_10.txt" \
    >"$work/server_list.txt"
  [[ $(grep -c "^SERVER 127\.0\.0\.[23]:$port\$" "$work/server_list.txt") -eq 2 ]] ||
    { echo "the server list names no two servers" >&2; exit 1; }

  {
    echo "daemon off; master_process off; worker_processes 1; pid $work/nginx/nginx.pid;"
    echo "error_log $work/nginx/error.log; events { worker_connections 512; }"
    echo "http { access_log off; default_type application/octet-stream;"
    echo "  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp; fastcgi_temp_path $work/nginx/tmp;"
    echo "  uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;"
    for i in 0 1; do echo "  server { listen 127.0.0.$((i + 2)):$port; root $rel/srv/$i; }"; done
    echo "}"
  } >"$work/nginx/nginx.conf"
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" >/dev/null 2>&1 &
  nginx_pid=$!
  for _ in $(seq 200); do port_free "$port" || break; sleep 0.05; done
  for i in 0 1; do
    (exec 3<>"/dev/tcp/127.0.0.$((i + 2))/$port") 2>/dev/null || { echo "nginx did not start" >&2; exit 1; }
  done

  # The reference's lists: every archive (or plain file) of a Linux
  # installation, the servers taking turns; and the archives to unpack.
  perl -ne '
    chomp; my ($md5, $size, $mode, $storage, $path) = split /\t/, $_, 5;
    my $suffix = $storage eq "zip" ? ".zip" : $storage eq "7z" ? ".7z" : "";
    my ($dir, $leaf) = $path =~ m{^(.*/)?([^/]*)$};
    my $url = $path . $suffix; $url =~ s{([^A-Za-z0-9\-._~/])}{sprintf("%%%02X", ord($1))}ge;
    my $server = ($. - 1) % 2;
    print "http://127.0.0.", $server + 2, ":'"$port"'/'"$folder"'/$url\n";
    print "  dir='"$work"'/ref/", $dir // "", "\n  out=$leaf$suffix\n";
  ' "$listing" >"$work/aria2.txt"
  perl -ne '
    chomp; my ($md5, $size, $mode, $storage, $path) = split /\t/, $_, 5;
    print "'"$work"'/ref/$path.$storage\0" if $storage ne "plain";
  ' "$listing" >"$work/archives"
  LC_ALL=C sort <(cut -f5 "$listing") >"$work/want.txt"
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.2/$1") 2>/dev/null; }

bench_cleanup() {
  [[ -n "${nginx_pid:-}" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [[ -n "${work:-}" ]] && rm -rf "$work"
  return 0
}

bench_before_ref() { rm -rf "$work/ref" && mkdir -p "$work/ref" && sync; }
bench_before_ours() { rm -rf "$work/ours" "$work/ours.log" && sync; }

bench_ref() {
  aria2c -i "$work/aria2.txt" -j 2 -x 1 --max-connection-per-server=1 --file-allocation=none \
    --auto-file-renaming=false --allow-overwrite=true --console-log-level=error --summary-interval=0 \
    --download-result=hide -q
  # shellcheck disable=SC2016
  xargs -0 -P"$(nproc)" -n 32 sh -c '
    for a; do
      case $a in
        *.zip) unzip -qqo "$a" -d "${a%/*}" ;;
        *.7z) 7z x -y -bd -o"${a%/*}" "$a" >/dev/null ;;
      esac && rm -f -- "$a" || exit 1
    done' sh <"$work/archives"
}

bench_ours() {
  "$QV_BENCH_BIN/bench/bench_install_driver" "$work/server_list.txt" "$rel/expected/$folder/directory.txt" \
    "$work/ours/" >"$work/ours.out" 2>&1 || { cat "$work/ours.out" >&2; tail -n 20 "$work/ours.log" >&2; exit 1; }
  ours_record "$work/ours.out"
  echo "ours: $(head -n 1 "$work/ours.out")"
}

# Both installed exactly the files of the listing.
bench_check() {
  local side
  for side in ref ours; do
    if ! cmp -s "$work/want.txt" <(cd "$work/$side" && find . -type f -printf '%P\n' | LC_ALL=C sort); then
      echo "$side did not install the files of the listing, no more" >&2
      exit 1
    fi
  done
}

bench_report() { ours_report_all; }
