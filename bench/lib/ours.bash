# What the bench drivers report besides their time (bench_install_driver,
# bench_scan): the longest turn at the window's pace, the whole folder
# listings and the peak memory, each kept as the worst over the runs.
# Sourced by the benchmark scripts.
ours_runs=0
ours_longest_ms=0
ours_most_listings=0
ours_all_listings=0
ours_most_listed=
ours_memory_mb=0

# Takes in one run's output (a file).
ours_record() {
  local out=$1 word a b c path
  ours_runs=$((ours_runs + 1))
  while read -r word a b c path; do
    case $word in
      turns) ours_longest_ms=$(awk -v x="$b" -v y="$ours_longest_ms" 'BEGIN { print (x > y ? x : y) }') ;;
      listings)
        if ((b > ours_most_listings)); then
          ours_most_listings=$b
          ours_most_listed=$path
        fi
        ((c > ours_all_listings)) && ours_all_listings=$c
        ;;
      memory) ours_memory_mb=$(awk -v x="$a" -v y="$ours_memory_mb" 'BEGIN { print (x > y ? x : y) }') ;;
    esac
  done <"$out"
  return 0
}

ours_report_turn() {
  printf 'longest turn %.1f ms (the most over %d runs of ours)\n' "$ours_longest_ms" "$ours_runs"
}

ours_report_all() {
  ours_report_turn
  printf 'folder listings of ours: at most %d of one folder (%s), %d in all\n' "$ours_most_listings" \
    "${ours_most_listed:-none}" "$ours_all_listings"
  printf 'peak memory of ours: %.1f MB\n' "$ours_memory_mb"
}
