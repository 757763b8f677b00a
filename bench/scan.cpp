// qv-bench: qv_installer qv_UTL qv_objects qv_Files qv_Thread qv_GenC qv_LIN
// bench_scan TREE LISTING: scans the installed tree TREE against a manifest
// made from LISTING (the generator's linux.txt: md5, size, mode, storage,
// path per line) as the update's search screen does, at the window's pace:
// checksum_directory once a turn, then the scenery and the size totals on
// the job's thread while the turns go on. Prints "SECONDS N files T turns, longest MS ms (turn K)"
// (the scan's time, without reading the manifest), then the lines
//   turns T LONGEST_MS
//   listings FOLDERS MOST TOTAL PATH   whole folder listings: folders
//                             listed, the most of one folder, all of them,
//                             the folder listed most
//   memory MB                 the peak resident memory
// and fails unless every file matched.
#include <cstdio>
#include <fstream>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "bench/support/listings.h"
#include "bench/support/pace.h"

int main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: bench_scan TREE LISTING\n");
		return 2;
	}
	dest_dir_path = argv[1];
	if (dest_dir_path.back() != '/') dest_dir_path += '/';

	std::ifstream in(argv[2]);
	std::string line;
	while (std::getline(in, line)) {
		size_t tab = 0;
		for (int k = 0; k < 4; ++k) tab = line.find('\t', tab) + 1;
		file_version_struct v;
		v.checksum = line.substr(0, 32);
		v.path = line.substr(tab);
		sim_info.files.emplace_back();
		sim_info.files.back().versions.push_back(std::move(v));
	}
	stg.target_os = 3;

	qvb::count_listings();
	int cursor = 0;
	bool scanned = false;
	const qvb::pace_stats pace = qvb::run_at_window_pace([&] {
		set_install_filter(1, 1, 1);
		float progress = 0;
		if (!scanned && !checksum_directory(cursor, 0, progress)) return false;
		scanned = true;
		// The sizes, as the update screen works them out: off its thread.
		return job_step([] {
			scenery_from_install(0);
			recalc_disk_sizes();
			return 1;
		}) != JOB_UNDER_WAY;
	});

	size_t bad = 0;
	for (const file_history_struct& h : sim_info.files)
		if (!h.versions.back().is_current) {
			if (bad++ < 5) fprintf(stderr, "no match: %s\n", h.versions.back().path.c_str());
		}
	if (bad) {
		fprintf(stderr, "%zu of %zu files did not match\n", bad, sim_info.files.size());
		return 1;
	}
	const qvb::listing_counts listed = qvb::listings_so_far();
	printf("%.3f %zu files %ld turns, longest %.1f ms (turn %ld)\n", pace.seconds, sim_info.files.size(), pace.turns,
		pace.longest_ms, pace.longest_turn);
	printf("turns %ld %.3f\n", pace.turns, pace.longest_ms);
	printf("listings %ld %ld %ld %s\n", listed.folders, listed.most, listed.total, listed.most_path.c_str());
	printf("memory %.1f\n", qvb::peak_memory_mb());
	return 0;
}
