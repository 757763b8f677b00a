// qv-bench: qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// A fresh install of a served release by the install engine, driven at the
// window's pace as the install screen drives it: the plan (choose_files),
// then the folders (make_dirs), each on the job's thread while the turns go
// on, then the streams reset and grab_files once a turn until it reports
// the end.
//   bench_install_driver SERVER_LIST MANIFEST DEST_FOLDER [--texts] [--startup]
// With --startup it first takes the program's own start-up steps (the log,
// the memory reserve, the watch on faults under a memory limit), so that a
// run under a limit ends as the program's would.
// With --texts it also prints, twice a second, the install screen's texts
// as the window would show them then:
//   texts SECONDS PROGRESS | STATUS | FILE LINE
// (SECONDS since the streams began; the status text's line breaks as " / "),
//   figures KB_ARRIVED KB_IN_PLACE paces WRITE CHECK | step STEP WRITTEN/CHECKED/SIZE KB at WRITE/CHECK ...
// (the engine's figures behind the time left: the workers' paces over their
// last files, and each arrived file at the workers, in KB and KB/s),
// and, on every turn, each change of the time-left sentence (its "About N
// unit", or whether the window shows it: progress over 1% and an "About"
// in the status text) and each growth of the failed transfers' count:
//   reading SECONDS SHOWN SAID_SECONDS | SENTENCE
//   failure SECONDS COUNT
// (SAID_SECONDS: N minutes as N*60, N hours as N*3600, -1 without a
// sentence), and at the end
//   ended SECONDS
// Prints a line for people and, for the scripts, the lines
//   turns N LONGEST_MS        the turns and the longest one's milliseconds
//   listings FOLDERS MOST TOTAL PATH   whole folder listings: folders
//                             listed, the most of one folder, all of them,
//                             the folder listed most
//   memory MB                 the peak resident memory
// and exits 1 unless the installation completed.
#include <time.h>

#include <cstdio>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"
#include "Quorvex/objects/xtim.h"
#include "bench/support/listings.h"
#include "bench/support/pace.h"

namespace {
double clock_seconds()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The screen's texts on one line.
std::string one_line(std::string s)
{
	for (size_t i; (i = s.find("\n\n")) != std::string::npos;) s.replace(i, 2, " / ");
	for (char& c : s)
		if (c == '\n') c = ' ';
	return s;
}

// The sentence's "About N unit" and its seconds, -1 without one.
struct said_time {
	std::string words;
	long seconds = -1;
};
said_time time_said(const std::string& sentence)
{
	said_time out;
	const size_t at = sentence.find("About ");
	long n;
	char unit[16];
	if (at == std::string::npos || sscanf(sentence.c_str() + at, "About %ld %15[a-z]", &n, unit) != 2) return out;
	const std::string u = unit;
	const long scale = u.rfind("second", 0) == 0 ? 1
		: u.rfind("minute", 0) == 0                ? 60
		: u.rfind("hour", 0) == 0                  ? 3600
												   : -1;
	if (scale < 0) return out;
	out.words = "About " + std::to_string(n) + " " + u;
	out.seconds = n * scale;
	return out;
}
}  // namespace

int main(int argc, char** argv)
{
	bool texts = false, startup = false, usage = argc < 4;
	for (int i = 4; i < argc; i++) {
		const std::string flag = argv[i];
		if (flag == "--texts") texts = true;
		else if (flag == "--startup") startup = true;
		else usage = true;
	}
	if (usage) {
		fprintf(stderr, "usage: %s SERVER_LIST MANIFEST DEST_FOLDER [--texts] [--startup]\n", argv[0]);
		return 2;
	}
	const double clock_start = clock_seconds();
	std::string dest = argv[3];
	if (dest.back() == '/') dest.pop_back();
	if (startup) {
		const std::string log_option = "--log_path=" + dest + ".log";
		const char* const start_argv[] = {argv[0], log_option.c_str(), nullptr};
		MACIBM_init_before_window(2, start_argv);
	}
	qvb::count_listings();
	KVRNSocket::StartupNetworking();
	snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
	installer_init_stg();
	installer_init_temp_path();
	dest_dir_path = argv[3];
	if (dest_dir_path.back() != '/') dest_dir_path += '/';
	if (!startup) xer.open(dest + ".log");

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
	// The window's frame clock and smoothed progress, for the texts.
	float smoothed = 0, last_turn = 0, streams_began = 0;
	double next_print = 0;
	// The last reading printed (none yet) and the failures seen.
	bool any_reading = false, last_shown = false;
	std::string last_words;
	int failures_seen = 0;
	auto note_failures = [&](float since) {
		if (next.transfers_failed > failures_seen) {
			printf("failure %.3f %d\n", since, next.transfers_failed);
			fflush(stdout);
		}
		failures_seen = next.transfers_failed;
	};
	const qvb::pace_stats pace = qvb::run_at_window_pace([&] {
		// As the window's loop: a thread of the run that ended by an
		// exception left its report here, and it ends the program with
		// its reason (the run's own state still says the thread works).
		THREAD_check_exception(0);
		if (texts) {
			xtim.real_time = static_cast<float>(clock_seconds() - clock_start);
			xtim.frame_time = step == 2 ? xtim.real_time - last_turn : qvb::turn_period_s;
			last_turn = xtim.real_time;
		}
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
			failures_seen = next.transfers_failed;
			streams_began = xtim.real_time;
			step = 2;
		}
		if (!grab_files()) {
			if (texts) {
				const float since = xtim.real_time - streams_began;
				note_failures(since);
				smoothed = demo_smooth_progress(smoothed, xtim.frame_time, next.installed_kb_done, stg.kb_to_install);
				const std::string status = demo_status_text(smoothed);
				// The sentence whether or not the window shows it, to see it
				// before the bar passes 1%.
				float elapsed;
				const std::string sentence = transfer_time_left(elapsed);
				const said_time said = time_said(sentence);
				const bool shown = status.find("About ") != std::string::npos;
				if (!any_reading || said.words != last_words || shown != last_shown) {
					printf("reading %.3f %d %ld | %s\n", since, shown ? 1 : 0, said.seconds, sentence.c_str());
					fflush(stdout);
					any_reading = true;
					last_words = said.words;
					last_shown = shown;
				}
				if (since >= next_print) {
					next_print += 0.5;
					printf("texts %.3f %.4f | %s | %s\n", since, smoothed,
						one_line(status).c_str(), demo_file_line().c_str());
					printf("figures %.0f %.0f paces %.0f %.0f", next.kb_done, next.installed_kb_done,
						next.place_write_pace, next.place_check_pace);
					for (const next_class::placing_file& f : next.placing)
						printf(" | step %d %.0f/%.0f/%.0f KB at %.0f/%.0f", f.step, f.written_kb, f.checked_kb,
							f.installed_kb, f.write_pace, f.check_pace);
					printf("\n");
					fflush(stdout);
				}
			}
			return false;
		}
		if (texts) {
			note_failures(xtim.real_time - streams_began);
			printf("ended %.3f\n", static_cast<float>(clock_seconds() - clock_start) - streams_began);
		}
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
