#!/usr/bin/env bash
# Fresh install of a release of some 50,000 small files (a few KB each, zip,
# 7z and plain as release-gen mixes them) in about 500 folders, from two
# nginx servers on loopback: the install engine driven at the window's pace
# (bench_install_driver), against curl fetching the same files with one
# connection per server, two in all (as install-fetch), followed by their
# unpacking on every processor: one process per processor, each unpacking
# its share of the archives with libarchive (zip and 7z) and deleting them.
# Run by bench/run, which times the two sides in turn; before the ratios it
# prints our side's longest turn, its whole folder listings (the most of one
# folder, all of them) and its peak memory, each the worst of its runs. The
# release is made once and kept (bench/lib/many.bash says how to change its
# size).
bench_targets="bench_install_driver release-gen"
source "$QV_TOP/bench/lib/ours.bash"
source "$QV_TOP/bench/lib/many.bash"
source "$QV_TOP/bench/lib/many-install.bash"

bench_setup() {
  many_install_setup
  many_curl_list
  perl -ne '
    chomp; my ($md5, $size, $mode, $storage, $path) = split /\t/, $_, 5;
    print "'"$work"'/ref/$path.$storage\0" if $storage ne "plain";
  ' "$listing" >"$work/archives"
  # An even share for each processor.
  local archives processors
  archives=$(tr -cd '\0' <"$work/archives" | wc -c)
  processors=$(nproc)
  per_process=$(((archives + processors - 1) / processors))
}

bench_cleanup() { many_install_cleanup; }

# Unpacks each archive named on the command line into its own folder, with
# the members' permission bits and times, then deletes it. Debian's Python,
# which has the libarchive binding.
# shellcheck disable=SC2016
unpack_py='
import os, sys
import libarchive
from libarchive.extract import EXTRACT_PERM, EXTRACT_TIME
for archive in sys.argv[1:]:
    os.chdir(os.path.dirname(archive))
    libarchive.extract_file(archive, EXTRACT_PERM | EXTRACT_TIME)
    os.unlink(archive)
'

bench_ref() {
  many_curl
  xargs -0 -P"$(nproc)" -n "$per_process" /usr/bin/python3 -c "$unpack_py" <"$work/archives"
}

# Both installed exactly the files of the listing, with its bytes.
bench_check() {
  many_check_installed "$work/ref" md5
  many_check_installed "$work/ours" md5
}
