# A fresh install of the release of many small files (bench/lib/many.bash)
# from its two servers, nginx on loopback: what install-many and install-fetch
# share. Our side is the install engine at the window's pace
# (bench_install_driver); each script adds its reference. Sourced after
# ours.bash and many.bash.

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.2/$1") 2>/dev/null; }

# The release, nginx serving it on two addresses, our server list, and the
# listing's paths (want.txt) and paths with digests (want-md5.txt).
many_install_setup() {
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

  LC_ALL=C sort <(cut -f5 "$listing") >"$work/want.txt"
  awk -F'\t' '{ print $1 "\t" $5 }' "$listing" | LC_ALL=C sort >"$work/want-md5.txt"
}

# The reference's download list, one line per file of the listing, the
# servers taking turns: LINE_PERL is perl code that prints the line from
# $url (the server's address, port and percent-encoded path), $dir (the
# file's folder under $work/ref/, empty at the top) and $name (the download's
# name: the file's, with the archive suffix).
many_download_list() {
  local line_perl=$1
  perl -ne '
    chomp; my ($md5, $size, $mode, $storage, $path) = split /\t/, $_, 5;
    my $suffix = $storage eq "zip" ? ".zip" : $storage eq "7z" ? ".7z" : "";
    my ($dir, $leaf) = $path =~ m{^(.*/)?([^/]*)$}; $dir //= "";
    my $name = $leaf . $suffix;
    my $enc = $path . $suffix; $enc =~ s{([^A-Za-z0-9\-._~/])}{sprintf("%%%02X", ord($1))}ge;
    my $server = ($. - 1) % 2;
    my $url = "http://127.0.0." . ($server + 2) . ":'"$port"'/'"$folder"'/$enc";
    '"$line_perl"'
  ' "$listing"
}

# curl's list (curl.txt): every file of the listing, each URL with its
# output file under $work/ref/, quoted as curl reads them.
many_curl_list() {
  # shellcheck disable=SC2016
  many_download_list '
    my $out = "'"$work"'/ref/$dir$name"; $out =~ s/([\\"])/\\$1/g;
    print "url = \"$url\"\noutput = \"$out\"\n";' >"$work/curl.txt"
}

# The reference's download: curl fetching the list, two transfers at a
# time over kept-alive connections.
many_curl() { curl --parallel --parallel-max 2 --create-dirs --fail --no-progress-meter -K "$work/curl.txt"; }

many_install_cleanup() {
  [[ -n "${nginx_pid:-}" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [[ -n "${work:-}" ]] && rm -rf "$work"
  return 0
}

bench_before_ref() { rm -rf "$work/ref" && mkdir -p "$work/ref" && sync; }
bench_before_ours() { rm -rf "$work/ours" "$work/ours.log" && sync; }

bench_ours() {
  "$QV_BENCH_BIN/bench/bench_install_driver" "$work/server_list.txt" "$rel/expected/$folder/directory.txt" \
    "$work/ours/" >"$work/ours.out" 2>&1 || { cat "$work/ours.out" >&2; tail -n 20 "$work/ours.log" >&2; exit 1; }
  ours_record "$work/ours.out"
  echo "ours: $(head -n 1 "$work/ours.out")"
}

# Exactly the files of the listing are under folder $1, with its bytes when
# $2 is "md5".
many_check_installed() {
  local dir=$1 what=${2:-}
  if ! cmp -s "$work/want.txt" <(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort); then
    echo "$dir does not hold the files of the listing, no more" >&2
    exit 1
  fi
  [[ "$what" == md5 ]] || return 0
  # shellcheck disable=SC2016
  if ! cmp -s "$work/want-md5.txt" <(cd "$dir" && perl -MDigest::MD5 -ne '
      chomp; my $p = (split /\t/, $_, 5)[4];
      open my $f, "<:raw", $p or die "$p: $!"; print Digest::MD5->new->addfile($f)->hexdigest, "\t$p\n";
    ' "$listing" | LC_ALL=C sort); then
    echo "$dir holds files whose bytes differ from the listing's" >&2
    exit 1
  fi
}

bench_report() { ours_report_all; }
