// qv-bench: qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// An update of an installation by the engine, driven frame by frame as the
// update screens drive it, every frame timed: the scan (checksum_directory
// per frame), then the run as net_run_patch does it (choose_files,
// prepare_run per frame until it is done, the streams reset, then frames
// of grab_files calls of up to 20 ms each until it ends).
//   bench_look LISTING SERVER DEST_FOLDER LOG [FRAME_MS]
// LISTING: a line per file, "OLD_MD5 TAB NEW_MD5 TAB NEW_BYTES TAB PATH":
// the installed copy's digest, the release's (GONE when it drops the file,
// the same digest when the file stays) and its size. SERVER (host:port)
// serves the new versions under /rel/. FRAME_MS (default 1) passes between
// frames, as the window's drawing would.
// Prints "result RUN_SECONDS LONGEST_MS STEP" (the run from choose_files to
// the end of the last grab_files, and the run's or the scan's longest
// frame with the step that took most of it) and a line for people; exits 1
// unless the installation ended as the release has it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"
#include "Quorvex/objects/butn.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_between(clock_type::time_point a, clock_type::time_point b)
{
	return std::chrono::duration<double, std::milli>(b - a).count();
}

struct listed_file {
	std::string old_md5, new_md5, path;
	long long new_bytes = 0;
};

// One frame: its time, and the time of each engine step within it.
struct frame_times {
	double total_ms = 0;
	std::vector<std::pair<const char*, double>> steps;

	// Runs one step of the frame and adds its time.
	template <class F>
	auto step(const char* name, F&& f)
	{
		const auto t0 = clock_type::now();
		auto r = f();
		const double ms = ms_between(t0, clock_type::now());
		for (auto& s : steps)
			if (strcmp(s.first, name) == 0) {
				s.second += ms;
				return r;
			}
		steps.emplace_back(name, ms);
		return r;
	}
	// The step that took most of the frame.
	const char* main_step() const
	{
		const char* best = "none";
		double most = -1;
		for (const auto& s : steps)
			if (s.second > most) {
				most = s.second;
				best = s.first;
			}
		return best;
	}
	// Every step that took a millisecond or more, the longest first.
	std::string breakdown() const
	{
		std::vector<std::pair<const char*, double>> by_time = steps;
		std::sort(by_time.begin(), by_time.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
		std::string out;
		char buf[64];
		for (const auto& s : by_time) {
			if (s.second < 1 && !out.empty()) break;
			snprintf(buf, sizeof(buf), "%s%s %.1f ms", out.empty() ? "" : ", ", s.first, s.second);
			out += buf;
		}
		return out;
	}
};

// The frames of one stage (the scan, the run).
struct stage_times {
	int frames = 0, slow = 0;  // slow: over 50 ms
	double longest_ms = 0;
	std::string longest_step = "none", longest_steps = "none";

	void add(const frame_times& f)
	{
		++frames;
		if (f.total_ms > 50) ++slow;
		if (f.total_ms > longest_ms) {
			longest_ms = f.total_ms;
			longest_step = f.main_step();
			longest_steps = f.breakdown();
		}
	}
};

// Without a window a question to the user cannot be answered: the setup
// went wrong, and the figures would mean nothing.
void question_asked()
{
	fprintf(stderr, "the engine asked the user a question: every installed file must be a copy of a release\n");
	xer.flush();
	_exit(1);
}

bool read_listing(const char* path, std::vector<listed_file>& out)
{
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty()) continue;
		size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1),
			   c = b == std::string::npos ? b : line.find('\t', b + 1);
		if (c == std::string::npos) return false;
		listed_file f;
		f.old_md5 = line.substr(0, a);
		f.new_md5 = line.substr(a + 1, b - a - 1);
		f.new_bytes = atoll(line.substr(b + 1, c - b - 1).c_str());
		f.path = line.substr(c + 1);
		out.push_back(f);
	}
	return !out.empty();
}

// The manifest: a history per file whose older version is the installed
// copy and whose current one the release's (or GONE); a file that stays
// has one version.
void make_manifest(const std::vector<listed_file>& files)
{
	sim_info.clear();
	sim_info.format_version = 1000;
	sim_info.version_folder = "rel";
	for (const listed_file& f : files) {
		file_history_struct h;
		auto version = [&](const std::string& md5, long long bytes) {
			file_version_struct v;
			v.path = f.path;
			v.version = static_cast<int>(h.versions.size()) + 1;
			v.checksum = md5;
			v.download_kb = v.installed_kb = static_cast<float>(static_cast<double>(bytes) / 1024.0);
			h.versions.push_back(v);
		};
		if (f.old_md5 != f.new_md5) version(f.old_md5, 0);
		version(f.new_md5, f.new_md5 == "GONE" ? 0 : f.new_bytes);
		sim_info.files.push_back(h);
	}
}

// The installation as the release has it: the new bytes in place, the
// dropped files gone, the rest as they were, and nothing else.
bool check_result(const std::vector<listed_file>& files)
{
	bool ok = true;
	std::set<std::string> listed;
	for (const listed_file& f : files) {
		listed.insert(f.path);
		const std::string full = dest_dir_path + f.path;
		if (f.new_md5 == "GONE") {
			if (access(full.c_str(), F_OK) == 0) {
				fprintf(stderr, "%s was not deleted\n", f.path.c_str());
				ok = false;
			}
			continue;
		}
		std::string digest;
		if (calc_file_md5(full, digest) != 0 || digest != f.new_md5) {
			fprintf(stderr, "%s holds %s, not the release's %s\n", f.path.c_str(), digest.c_str(), f.new_md5.c_str());
			ok = false;
		}
	}
	namespace fs = std::filesystem;
	std::error_code ec;
	for (auto it = fs::recursive_directory_iterator(dest_dir_path, ec); !ec && it != fs::recursive_directory_iterator();
		it.increment(ec)) {
		if (it->is_directory()) continue;
		const std::string rel = fs::relative(it->path(), dest_dir_path).string();
		if (!listed.count(rel)) {
			fprintf(stderr, "left behind in the installation: %s\n", rel.c_str());
			ok = false;
		}
	}
	return ok;
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc < 5) {
		fprintf(stderr, "usage: %s LISTING SERVER DEST_FOLDER LOG [FRAME_MS]\n", argv[0]);
		return 2;
	}
	const int gap_us = argc > 5 ? static_cast<int>(atof(argv[5]) * 1000) : 1000;
	std::vector<listed_file> files;
	if (!read_listing(argv[1], files)) {
		fprintf(stderr, "cannot read the listing %s\n", argv[1]);
		return 1;
	}
	KVRNSocket::StartupNetworking();
	snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
	installer_init_stg();
	installer_init_temp_path();
	stg.log_actions = 1;
	xer.open(argv[4]);
	dest_dir_path = argv[3];
	if (dest_dir_path.back() != '/') dest_dir_path += '/';
	server_list = UTL_server_info_list();
	server_list.servers.push_back({argv[2], "/rel/", "bench"});
	make_manifest(files);
	init_directory();
	BTN_fillwin_hook = question_asked;
	BTN_modal_turn_hook = question_asked;
	auto pause = [&] {
		if (gap_us > 0) usleep(static_cast<useconds_t>(gap_us));
	};

	// The scan, as the update search screen runs it.
	stage_times scan;
	const auto scan_start = clock_type::now();
	set_install_filter(1, 1, 1);
	for (int cursor = 0;;) {
		frame_times f;
		const auto t0 = clock_type::now();
		float fraction = 0;
		const int done = f.step("checksum_directory", [&] { return checksum_directory(cursor, 0, fraction); });
		if (done) {
			f.step("checksum_directory", [] {
				scenery_from_install(0);
				recalc_disk_sizes();
				return 0;
			});
		}
		f.total_ms = ms_between(t0, clock_type::now());
		scan.add(f);
		if (done) break;
		pause();
	}
	const double scan_s = ms_between(scan_start, clock_type::now()) / 1000;
	for (size_t h = 0; h < files.size(); ++h) {
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (v.local_checksum != files[h].old_md5) {
			fprintf(stderr, "the scan found %s for %s, not the installed %s\n", v.local_checksum.c_str(),
				files[h].path.c_str(), files[h].old_md5.c_str());
			return 1;
		}
	}
	// The disk space screen's first frame.
	next.reset_all_streams();

	// The run, as the screen installing the update runs it.
	stage_times run;
	const auto run_start = clock_type::now();
	auto run_end = run_start;
	bool ready = false, ended = false;
	for (int first = 1; !ended; first = 0) {
		frame_times f;
		const auto t0 = clock_type::now();
		if (first) {
			stg.install_error = 0;
			if (!f.step("choose_files", [] { return choose_files(); })) {
				fprintf(stderr, "the plan was cancelled\n");
				return 1;
			}
		}
		if (!ready) {
			const int r = f.step("prepare_run",
				[&] { return prepare_run(first, "now we want to nuke a file: DELETING  file "); });
			if (r < 0) {
				fprintf(stderr, "the run could not start (see %s)\n", argv[4]);
				return 1;
			}
			if (r > 0) {
				ready = true;
				f.step("reset_all_streams", [] { return next.reset_all_streams(); });
			}
		}
		if (ready) {
			const auto loop_start = clock_type::now();
			do {
				if (f.step("grab_files", [] { return grab_files(); })) {
					run_end = clock_type::now();
					f.step("reset_all_streams", [] { return next.reset_all_streams(); });
					ended = true;
					break;
				}
			} while (ms_between(loop_start, clock_type::now()) < 20);
		}
		f.total_ms = ms_between(t0, clock_type::now());
		run.add(f);
		if (!ended) pause();
	}
	const double run_s = ms_between(run_start, run_end) / 1000;
	const int install_error = stg.install_error;
	xer.close();
	remove_OS_temp_folder();
	if (install_error) {
		fprintf(stderr, "the run failed (see %s)\n", argv[4]);
		return 1;
	}
	if (!check_result(files)) return 1;

	const stage_times& worst = scan.longest_ms > run.longest_ms ? scan : run;
	printf("result %.6f %.3f %s\n", run_s, worst.longest_ms, worst.longest_step.c_str());
	printf("run %.3f s, %d frames, longest %.1f ms (%s), %d over 50 ms; scan %.3f s, %d frames, longest %.1f ms "
		   "(%s), %d over 50 ms\n",
		run_s, run.frames, run.longest_ms, run.longest_steps.c_str(), run.slow, scan_s, scan.frames, scan.longest_ms,
		scan.longest_steps.c_str(), scan.slow);
	return 0;
}
