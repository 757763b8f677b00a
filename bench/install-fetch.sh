#!/usr/bin/env bash
# The fresh install of install-many's release (some 50,000 small files in
# about 500 folders, from two nginx servers on loopback), our side exactly
# as install-many's, against the limit a download tool sets: curl fetching
# the same files from the same two servers, two transfers at a time over
# kept-alive connections, nothing unpacked. Run by bench/run, which times
# the two sides in turn and checks after each pair that ours installed the
# listing's files with their bytes and that curl saved every download with
# its size; before the ratios it prints our side's longest turn, its whole
# folder listings and its peak memory, each the worst of its runs.
bench_targets="bench_install_driver release-gen"
source "$QV_TOP/bench/lib/ours.bash"
source "$QV_TOP/bench/lib/many.bash"
source "$QV_TOP/bench/lib/many-install.bash"

bench_setup() {
  many_install_setup
  many_curl_list
  # What each download weighs on the server it comes from.
  # shellcheck disable=SC2016
  many_download_list '
    my $served = "'"$rel"'/srv/$server/'"$folder"'/$path$suffix";
    my @st = stat $served or die "$served: $!";
    print "$dir$name\t$st[7]\n";' | LC_ALL=C sort >"$work/want-sizes.txt"
}

bench_cleanup() { many_install_cleanup; }

bench_ref() { many_curl; }

bench_check() {
  many_check_installed "$work/ours" md5
  if ! cmp -s "$work/want-sizes.txt" <(cd "$work/ref" && find . -type f -printf '%P\t%s\n' | LC_ALL=C sort); then
    echo "curl did not save every download of the listing with its size, no more" >&2
    exit 1
  fi
}
