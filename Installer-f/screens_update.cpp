// The screens of the update road: a registered installation is chosen,
// scanned against the newest manifest, checked for space, brought up to
// date from every server and the outcome reported.
#include "Installer-f/screens_update.h"

#include <algorithm>

#include "Installer-f/main.h"
#include "Installer-f/screens_dvd.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/xtim.h"

float totl_inst_rat = 0;

namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }


// The update's steps; welcome_screen is the one that highlights "Welcome".
void build_steps(wizard_screen_func welcome_screen)
{
	step_names.clear();
	step_funcs.clear();
	step_names.push_back(tr("Welcome"));
	step_funcs.push_back(welcome_screen);
	if (cmd_line_path.empty()) {
		step_names.push_back(tr("Pick Destination"));
		step_funcs.push_back(net_pick_dest);
	}
	step_names.insert(step_names.end(),
		{tr("Search for Updates"), tr("Check Disk Space"), tr("Install Updates"), tr("Finish")});
	step_funcs.insert(step_funcs.end(), {net_get_updates, net_check_disk, net_run_patch, net_done});
}

void beta_box(float y)
{
	BTN_bool(250, y, &stg.get_beta,
		tr("|Check for new betas as well as updates. Leave this off unless you want to participate in the Aviarix "
		   "beta program!"),
		0);
}

// QUIT during the scan: the workers go first.
bool stop_scan_and_quit() { return checksum_directory_kill() != 0; }

// Files of the manifest handed to the scan so far.
int ctr = 0;
// The run's deletions and folders are done: the transfers go on.
bool run_ready = false;
}  // namespace

int net_start(int first, wizard_screen& s)
{
	if (first) {
		checksum_directory_kill();
		locate_all_aviarixes();
		build_steps(net_start);
		next.reset_all_streams();
	}
	if (!cmd_line_path.empty())
		dest_dir_path = cmd_line_path;
	else if (!(dest_dir_path.empty() && all_virelds.size() == 1))
		dest_dir_path.clear();
	else
		dest_dir_path = all_virelds[0];
	s.title = tr("Aviarix 10 Web Updater");
	s.prefs = 1;
	s.back = nullptr;
	s.text = tr("I will guide you through the process of updating your copy of Aviarix 10 to the latest version.");
	s.next = cmd_line_path.empty() ? net_pick_dest : net_get_updates;
	if (!cmd_line_path.empty()) beta_box(400);
	return 0;
}

int net_pick_dest(int first, wizard_screen& s)
{
	if (first) {
		checksum_directory_kill();
		next.reset_all_streams();
		build_steps(dvd_start);
	}
	s.title = tr("Pick Destination");
	s.prefs = 1;
	if (all_virelds.size() > 1)
		s.text = tr("You have more than one copy of Aviarix 10 installed on this computer.  ") +
			tr("Please select which copy of Aviarix 10 you would like to update.");
	else
		s.text = tr("I found the following copy of Aviarix 10 to update.");
	UTIL_pick_install();
	beta_box(100);
	s.back = cmd_line_path.empty() ? demo_start : net_start;
	s.next = dest_dir_path.empty() ? nullptr : net_get_updates;
	return 0;
}

namespace {

// The sizes of an update once its scan is done, over the whole release
// off the window's thread.
int size_update()
{
	scenery_from_install(0);
	recalc_disk_sizes();
	return 1;
}

bool quit_after_job()
{
	job_finish();
	return true;
}

// Quitting while the run is prepared: as during the run, once the step
// under way is done.
bool quit_preparing()
{
	job_finish();
	return net_run_quit_func();
}

bool sizing_update = false;
// The scan could not read a file for this process's limits: what it holds
// is unknown, so nothing can be planned; the search stops there until the
// screen is entered again.
bool scan_unreadable = false;

int unreadable_frame(wizard_screen& s)
{
	std::string path;
	const int code = scan_limit_failure(&path);
	s.title = tr("Search for Updates");
	s.text = plan_unreadable_text(code, path);
	s.back = cmd_line_path.empty() ? net_pick_dest : net_start;
	s.next = nullptr;
	return 0;
}

// The search screen while the sizes are worked out: the scan is done.
int sizing_frame(wizard_screen& s)
{
	const std::string total = int_str(static_cast<int>(sim_info.files.size()));
	s.text = UTL_string_sub(tr("I am scanning %1:folder path% to see what files need updating."), dest_dir_path);
	s.progress_text = UTL_string_sub(tr("Scanning %1:number% of %2:total% files."), total, total);
	s.progress = 1;
	s.quit_callback = quit_after_job;
	return 0;
}

// The plan of an update, and the sweep of what a killed run left in the
// folders it writes into.
int plan_update()
{
	if (!choose_files()) return 0;
	remove_debris();
	return 1;
}

}  // namespace

int net_get_updates(int first, wizard_screen& s)
{
	if (first) sizing_update = scan_unreadable = false;
	if (scan_unreadable) return unreadable_frame(s);
	if (sizing_update) {
		s.title = tr("Search for Updates");
		s.back = nullptr;
		s.next = nullptr;
		if (job_step(size_update) == JOB_UNDER_WAY) return sizing_frame(s);
		sizing_update = false;
		s.next = net_check_disk;
		return 1;
	}
	if (first) {
		// Each visit scans from the start.
		checksum_directory_kill();
		ctr = 0;
		if (!server_list.servers.empty() && sim_info.format_version > 0) {
			// A manifest read on an earlier visit may be old: fetch afresh.
			server_list = UTL_server_info_list();
			sim_info.clear();
			sim_info.format_version = -1;
		}
	}
	s.title = tr("Search for Updates");
	s.next = nullptr;
	s.back = cmd_line_path.empty() ? net_pick_dest : net_start;
	UTL_download_directory();
	const std::string failed = UTL_download_directory_error();
	const std::string failed_line = failed.empty() ? std::string() : UTL_string_sub(tr("\nLast error: %1:error%"), failed);
	if (server_list.servers.empty()) {
		s.text = UTL_string_sub(tr("I am contacting %1:web host% to find an update server."), UTL_web_host()) +
			server_list_wait_text();
		return 0;
	}
	if (sim_info.format_version == -1) {
		int got = 0, len = 0;
		const int pct = demo_fetch_percent(&got, &len);
		if (pct == -1) {
			s.progress_text = tr("I am checking the net for the latest version of Aviarix 10 right now, and I am "
								 "connecting to the server...");
			s.progress = -0.01f;
		} else {
			s.progress_text = UTL_string_sub(tr("I am checking the net for the latest version of Aviarix 10 right "
												"now, and I am %1:progress%% done checking."),
				int_str(pct));
			// An empty body is a whole one.
			s.progress = len > 0 ? std::clamp(static_cast<float>(got) / static_cast<float>(len), 0.0f, 1.0f)
								 : (pct == 100 ? 1.0f : 0.0f);
		}
		const int idx = std::clamp(stg.server_index, 0, static_cast<int>(server_list.servers.size()) - 1);
		s.text =
			UTL_string_sub(tr("I am downloading patch info from %1:server name%."), server_list.servers[idx].host) +
			failed_line;
		return 0;
	}
	if (sim_info.format_version == 0) {
		s.text = tr("There was a problem reading information from the servers.") + failed_line;
		return 0;
	}
	s.quit_callback = stop_scan_and_quit;
	set_install_filter(1, 1, 1);
	float fraction = 0;
	if (!checksum_directory(ctr, 0, fraction)) {
		s.text = UTL_string_sub(tr("I am scanning %1:folder path% to see what files need updating."), dest_dir_path);
		s.progress_text = UTL_string_sub(tr("Scanning %1:number% of %2:total% files."), int_str(ctr),
			int_str(static_cast<int>(sim_info.files.size())));
		s.progress = std::clamp(fraction, 0.0f, 1.0f);
		return 0;
	}
	if (scan_limit_failure()) {
		scan_unreadable = true;
		return unreadable_frame(s);
	}
	// The sizes are next: collected on the turns to come.
	s.back = nullptr;
	sizing_update = true;
	job_step(size_update);
	return sizing_frame(s);
}

int net_check_disk(int first, wizard_screen& s)
{
	if (first) next.reset_all_streams();
	s.title = tr("Check Disk Space");
	s.back = net_get_updates;
	s.next = net_run_patch;
	// Files that would only be deleted do not make an update.
	if (stg.kb_to_install == 0) {
		s.next = net_done;
		return 1;
	}
	if (!UTIL_disk_space(tr("You have enough free disk space to update Aviarix 10"),
			tr("You do not have enough free disk space to update Aviarix 10."))) {
		s.next = nullptr;
		s.text = tr("There is a newer version of Aviarix 10 available, but you do not have enough free disk space to "
					"download and install the update.\n\nPlease free some space on your hard drive.");
		return 0;
	}
	s.text = UTL_string_sub(tr("You are about to download %1:download size% of compressed data to update to "
							   "%2:install name%."),
		size_string(stg.kb_to_download), sim_info.version_folder);
	return 0;
}

int net_run_patch(int first, wizard_screen& s)
{
	// The plan is made off the window's thread; each step after it has a
	// turn of its own.
	static bool planned = false, begun = false;
	if (first && !job_under_way()) {
		// An earlier failure is not this run's.
		stg.install_error = 0;
		run_ready = false;
		planned = false;
		begun = false;
	}
	if (!planned) {
		const int made = job_step(plan_update);
		if (made == JOB_UNDER_WAY) return installing_wait(s, nullptr, quit_after_job);
		if (!made) {
			s.next = net_check_disk;
			return 1;
		}
		planned = true;
	}
	if (!run_ready) {
		// Deletions first: a file may take the place of a folder the
		// release dropped, and a folder that of a file; whatever could
		// stop the run is checked before anything is deleted.
		// Each step goes over the whole plan: off the window's thread.
		const bool restart = !begun;
		const int ready =
			job_step([restart] { return prepare_run(restart, "now we want to nuke a file: DELETING  file "); });
		begun = true;
		if (ready == JOB_UNDER_WAY) return installing_wait(s, nullptr, quit_preparing);
		if (ready < 0) {
			s.next = net_check_disk;
			return 1;
		}
		if (ready == 0) return installing_wait(s, net_check_disk, net_run_quit_func);
		run_ready = true;
		next.reset_all_streams();
	}
	s.title = tr("Installing");
	// The transfers go on between the turns: one look at them a frame.
	if (grab_files()) {
		next.reset_all_streams();
		s.back = nullptr;
		s.next = net_done;
		return 1;
	}
	totl_inst_rat = demo_smooth_progress(totl_inst_rat, xtim.frame_time, next.installed_kb_done, stg.kb_to_install);
	s.progress_text = demo_file_line();
	s.text = net_status_text(totl_inst_rat);
	s.progress = totl_inst_rat;
	s.back = net_check_disk;
	s.next = nullptr;
	s.quit_callback = net_run_quit_func;
	return 0;
}

std::string net_status_text(float p)
{
	if (!(p > 0.01f)) return "";
	const float now = download_time();
	float elapsed;
	std::string out = transfer_time_left(elapsed);
	// No transfer backs a rate or a time left while every stream waits.
	const bool resting = downloads_resting();
	if (resting) out.clear();
	const int n = static_cast<int>(server_list.servers.size());
	const int files = static_cast<int>(sim_info.files.size());
	for (int i = 0; i < n; ++i) {
		const std::string& host = server_list.servers[i].host;
		if (i >= static_cast<int>(next.streams.size())) {
			out += UTL_string_sub(tr("\n\n%1:server% is finished."), host);
			continue;
		}
		const next_class::stream_info& st = next.streams[i];
		if (now < st.retry_time) {
			out += stream_wait_line(i);
		} else if (st.file_index >= files) {
			out += UTL_string_sub(tr("\n\n%1:server% is finished."), host);
		} else {
			out += UTL_string_sub(tr("\n\nDownloading at %1:rate% from %2:server%."),
				rate_str((st.kb_in_flight + st.kb_done) / elapsed), host);
		}
	}
	return out;
}

bool net_run_quit_func()
{
	// Stop deletes nothing: what is in place stays, and the next update
	// fetches the rest.
	const int r = abort_alert(tr("Are you sure you want to stop the update? Aviarix 10 will not be usable until the "
								 "update is finished.  You can resume the update later."),
		tr("Stop"), tr("the update."), tr("Continue"), tr("the update process."));
	// What the transfers and the workers do ends with the read, the look or
	// the write under way.
	if (r != 0) grab_files_reset();
	return r != 0;
}

int net_done(int, wizard_screen& s)
{
	s.back = nullptr;
	s.next = wizard_quit;
	s.title = tr("Finshed Web Update");
	// A deletion that did not happen fails an update with nothing to fetch.
	if (stg.install_error) {
		s.text = tr("There were problems updating Aviarix.  You can try this updater again using a different server.") +
			missing_files_text(true);
		return 0;
	}
	if (stg.kb_to_install == 0) {
		s.text = UTL_string_sub(tr("This copy of Aviarix (%1:install path%) is already up to date."), dest_dir_path);
		s.choice_labels = {tr("Fly Aviarix Now")};
		s.choice_targets = {dvd_do_run_sim};
		return 0;
	}
	s.text = UTL_string_sub(tr("I have finished updating %1:install path%."), dest_dir_path);
	s.choice_labels = {tr("Fly Aviarix Now")};
	s.choice_targets = {dvd_do_run_sim};
	return 0;
}
