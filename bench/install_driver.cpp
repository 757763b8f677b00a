// qv-bench: qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// A fresh install of a served release by the install engine, driven at the
// window's pace as the install screen drives it: the plan (choose_files),
// then the folders (make_dirs), each on the job's thread while the turns go
// on, then the streams reset and grab_files once a turn until it reports
// the end.
//   bench_install_driver SERVER_LIST MANIFEST DEST_FOLDER
// Prints a line for people and, for the scripts, the lines
//   turns N LONGEST_MS        the turns and the longest one's milliseconds
//   listings FOLDERS MOST TOTAL PATH   whole folder listings: folders
//                             listed, the most of one folder, all of them,
//                             the folder listed most
//   memory MB                 the peak resident memory
// and exits 1 unless the installation completed.
#include <cstdio>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_plan.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"
#include "bench/support/listings.h"
#include "bench/support/pace.h"

int main(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: %s SERVER_LIST MANIFEST DEST_FOLDER\n", argv[0]);
		return 2;
	}
	qvb::count_listings();
	KVRNSocket::StartupNetworking();
	snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
	installer_init_stg();
	installer_init_temp_path();
	dest_dir_path = argv[3];
	if (dest_dir_path.back() != '/') dest_dir_path += '/';
	xer.open(dest_dir_path.substr(0, dest_dir_path.size() - 1) + ".log");

	// What the manifest fetch leaves: the servers with the release's folder.
	if (UTL_read_server_list(argv[1], server_list) != 0 || UTL_read_directory(argv[2], sim_info) != 0) {
		fprintf(stderr, "cannot read the server list or the manifest\n");
		return 1;
	}
	for (UTL_server_info& s : server_list.servers) s.path += server_list.final_folder + "/";
	init_directory();

	// The destination does not exist: every file is missing.
	set_install_filter(1, 0, 0);
	for (file_history_struct& h : sim_info.files) {
		h.versions.back().local_checksum = "NONE";
		h.versions.back().is_current = 0;
	}
	recalc_disk_sizes();

	int step = 0;
	bool failed = false;
	float kb_done = 0;
	const qvb::pace_stats pace = qvb::run_at_window_pace([&] {
		if (step == 0) {
			if (!job_under_way()) stg.install_error = 0;
			const int planned = job_step(choose_files);
			if (planned == JOB_UNDER_WAY) return false;
			failed = !planned;
			if (failed) return true;
			step = 1;
		}
		if (step == 1) {
			const int r = job_step([] {
				const int failed_here = make_dirs(nullptr, true);
				if (!failed_here) remove_debris();
				return failed_here;
			});
			if (r == JOB_UNDER_WAY) return false;
			failed = r != 0;
			if (failed) return true;
			next.reset_all_streams();
			step = 2;
		}
		if (!grab_files()) return false;
		kb_done = next.kb_done;
		next.reset_all_streams();
		return true;
	});
	if (failed) {
		fprintf(stderr, "the plan or the folders failed\n");
		return 1;
	}
	const qvb::listing_counts listed = qvb::listings_so_far();
	printf("engine %.3f s, %d files, %.1f MB downloaded, %ld turns, longest %.1f ms (turn %ld), install_error %d\n",
		pace.seconds, stg.files_to_fetch, kb_done / 1024.0, pace.turns, pace.longest_ms, pace.longest_turn,
		stg.install_error);
	printf("turns %ld %.3f\n", pace.turns, pace.longest_ms);
	printf("listings %ld %ld %ld %s\n", listed.folders, listed.most, listed.total, listed.most_path.c_str());
	printf("memory %.1f\n", qvb::peak_memory_mb());
	xer.close();
	remove_OS_temp_folder();
	return stg.install_error ? 1 : 0;
}
