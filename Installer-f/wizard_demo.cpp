// The screens of the web-demo road: welcome, licence, server check,
// destination, install and finish.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Installer-f/utils_dvd.h"
#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_chooser.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/xtim.h"

namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }

void beta_box()
{
	BTN_bool(250, 100, &stg.get_beta,
		tr("|Get the new beta as a demo if available. Leave this off unless you want to participate in the Aviarix "
		   "beta program!"),
		0);
}

// ---------------------------------------------------------------------------
// What one install created, so that a cancel removes exactly that. Paths are
// kept below the deepest folder that existed before the install; removal
// walks down from there without following a link, and takes a file or a
// folder only while it is still the one this install made.
struct made_thing {
	std::string rel;  // below base; a folder ends in '/'
	dev_t dev = 0;
	ino_t ino = 0;
};
struct created_record {
	std::string base;  // ends in '/'
	dev_t base_dev = 0;
	ino_t base_ino = 0;
	std::vector<made_thing> folders;
	std::vector<made_thing> files;
	bool valid = false;
	std::string registered;  // the registry line this install added
};
created_record created;

std::string parent_of(const std::string& rel)
{
	size_t end = !rel.empty() && rel.back() == '/' ? rel.size() - 1 : rel.size();
	size_t slash = end == 0 ? std::string::npos : rel.rfind('/', end - 1);
	return slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
}

// The folder rel (relative, ending in '/'; empty for base itself) opened
// from base_fd one component at a time, none of them a link; -1 otherwise.
int open_below(int base_fd, const std::string& rel)
{
	int fd = fcntl(base_fd, F_DUPFD_CLOEXEC, 0);
	size_t start = 0;
	while (fd >= 0 && start < rel.size()) {
		size_t slash = rel.find('/', start);
		if (slash == std::string::npos) slash = rel.size();
		const std::string part = rel.substr(start, slash - start);
		start = slash + 1;
		if (part.empty()) continue;
		int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		close(fd);
		fd = next;
	}
	return fd;
}

// Removes rel below base_fd when it is still the thing that was made.
bool remove_made(int base_fd, const made_thing& m, bool folder)
{
	std::string leaf = m.rel;
	if (folder) leaf.pop_back();
	const std::string parent = parent_of(m.rel);
	leaf = leaf.substr(parent.size());
	int fd = open_below(base_fd, parent);
	if (fd < 0) return false;
	struct stat st;
	bool ok = fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m.dev && st.st_ino == m.ino &&
		(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
		unlinkat(fd, leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
	close(fd);
	return ok;
}
}  // namespace

void demo_begin_created()
{
	created = created_record();
	std::string p = dest_dir_path;
	if (p.empty()) return;
	set_path_to_full(p);
	if (p.back() != '/') p += '/';
	// Up to the deepest folder that is there now (the user's own path to it
	// may pass through links).
	struct stat st;
	while (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
		if (p.size() <= 1) return;
		size_t slash = p.rfind('/', p.size() - 2);
		if (slash == std::string::npos) return;
		p.resize(slash + 1);
	}
	created.base = p;
	created.base_dev = st.st_dev;
	created.base_ino = st.st_ino;
	created.valid = true;
}

void demo_note_created(const std::string& path)
{
	if (!created.valid || path.empty()) return;
	std::string p = path;
	set_path_to_full(p);
	const bool folder = p.back() == '/';
	if (p.size() <= created.base.size() || p.compare(0, created.base.size(), created.base) != 0) return;
	struct stat st;
	if (lstat(p.c_str(), &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) return;
	made_thing m{p.substr(created.base.size()), st.st_dev, st.st_ino};
	(folder ? created.folders : created.files).push_back(m);
}

void demo_forget_created()
{
	grab_files_wrote = nullptr;
	created = created_record();
}

void demo_delete_created()
{
	grab_files_wrote = nullptr;
	if (!created.registered.empty()) unregister_aviarix(created.registered);
	created.registered.clear();
	if (!created.valid) return;
	int base_fd = open(created.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	struct stat st;
	if (base_fd >= 0 && fstat(base_fd, &st) == 0 && st.st_dev == created.base_dev && st.st_ino == created.base_ino) {
		int files = 0, folders = 0;
		for (const made_thing& f : created.files) files += remove_made(base_fd, f, false);
		// Deepest first, so that a folder emptied by its own goes too; one
		// that still holds anything stays.
		std::vector<made_thing> made = created.folders;
		std::sort(made.begin(), made.end(), [](const made_thing& a, const made_thing& b) {
			return std::count(a.rel.begin(), a.rel.end(), '/') > std::count(b.rel.begin(), b.rel.end(), '/');
		});
		for (const made_thing& f : made) folders += remove_made(base_fd, f, true);
		xer << "Cancelled install: removed " << files << " of " << created.files.size() << " files and " << folders
			<< " of " << made.size() << " folders it made.\n";
	}
	if (base_fd >= 0) close(base_fd);
	created = created_record();
}

// ---------------------------------------------------------------------------

int demo_start(int first, wizard_screen& s)
{
	if (first) {
		accept_eula = 0;
		locate_all_aviarixes();
		step_names = {tr("Welcome"), tr("License"), tr("Check Servers"), tr("Pick Destination"), tr("Install"),
			tr("Finish")};
		step_funcs = {demo_start, see_eula, demo_get_updates, demo_pick_dest, demo_run_patch, demo_done};
		next.reset_all_streams();
	}
	s.prefs = 1;
	if (all_virelds.empty()) {
		s.title = tr("Welcome");
		s.text = tr("I will guide you through the process of installing the web demo of Aviarix 10.");
		s.next = see_eula;
		beta_box();
		return 0;
	}
	s.text = tr("You already have the Aviarix 10 demo installed on this computer.  What would you like to do?");
	s.choice_labels = {tr("Run the Aviarix Demo Now"), tr("Update the Aviarix Demo"),
		tr("Install A Second Copy of the Aviarix Demo")};
	s.choice_targets = {dvd_pick_run_sim, net_pick_dest, see_eula};
	return 0;
}

int see_eula(int, wizard_screen& s)
{
	s.title = tr("End User License Agreement");
	s.text = tr("The Aviarix 10 demo is the property of Corvanth. You may install it and use it for your own "
				"evaluation of Aviarix, free of charge, on as many computers as you like.\n\n") +
		tr("You may not sell the demo, change it, take it apart, or pass it on as part of another product. You may "
		   "give copies of the unchanged installer to others.\n\n") +
		tr("The demo is provided as is, without any warranty. Corvanth is not liable for any damage or loss that "
		   "comes from installing or using it.\n\n") +
		tr("The full terms of use, and the full version of Aviarix, are on our web site at www.aviarix.com.");
	s.back = demo_start;
	s.next = accept_eula ? demo_get_updates : nullptr;
	BTN_bool(250, 300, &accept_eula, tr("|-I agree!"), 0);
	if (!all_virelds.empty()) beta_box();
	return 0;
}

int demo_get_updates(int, wizard_screen& s)
{
	s.title = tr("Check Servers");
	s.back = see_eula;
	UTL_download_directory();
	const std::string failed = UTL_download_directory_error();
	const std::string failed_line = failed.empty() ? std::string() : UTL_string_sub(tr("\nLast error: %1:error%"), failed);
	if (server_list.servers.empty()) {
		s.text = UTL_string_sub(tr("I am contacting %1:web host% to find a server that has the Aviarix 10 demo..."),
					 UTL_web_host()) +
			server_list_wait_text();
		return 0;
	}
	if (sim_info.format_version == -1) {
		int got = 0, len = 0;
		int pct = demo_fetch_percent(&got, &len);
		if (pct == -1) {
			s.progress_text = tr("I am checking the net for the latest version of Aviarix 10 right now, and I am "
								 "connecting to the server...");
			s.progress = -0.01f;
		} else {
			s.progress_text = UTL_string_sub(tr("I am checking the net for the latest version of Aviarix 10 right "
												"now, and I am %1:progress%% done checking."),
				int_str(pct));
			s.progress = len > 0 ? std::clamp(static_cast<float>(got) / static_cast<float>(len), 0.0f, 1.0f)
								 : (pct == 100 ? 1.0f : 0.0f);
		}
		int idx = std::clamp(stg.server_index, 0, static_cast<int>(server_list.servers.size()) - 1);
		s.text = UTL_string_sub(tr("I am downloading demo info from %1:server name%."), server_list.servers[idx].host) +
			failed_line;
		return 0;
	}
	if (sim_info.format_version == 0) {
		s.text = tr("There was a problem reading information from the servers.") + failed_line;
		return 0;
	}
	s.back = nullptr;
	s.next = demo_pick_dest;
	return 1;
}

namespace {

// What a fresh install at dest_dir_path takes: the scan of the release
// there (nothing, for a new folder) and the sizes.
int size_destination()
{
	set_install_filter(1, 0, 0);
	int cursor = 0;
	float progress = 0;
	while (!checksum_directory(cursor, 0, progress)) {
	}
	scenery_take_none();
	recalc_disk_sizes();
	return 1;
}

}  // namespace

int demo_pick_dest(int first, wizard_screen& s)
{
	static std::string parent, name, desktop;
	int changed = 0;
	if (first) {
		if (demo_install_is_running) {
			int r = abort_alert(tr("Are you sure you want to cancel the installation? This will delete the partially "
								   "installed copy of the Aviarix 10 demo."),
				tr("Cancel"), tr("the demo installation and delete partial installation."), tr("Continue"),
				tr("the demo installation process."));
			if (r == 0) {
				s.next = demo_run_patch;
				return 1;
			}
			next.reset_all_streams();
			demo_delete_created();
			demo_install_is_running = 0;
		}
		next.reset_all_streams();
		get_OS_abs_path(os_dir_desktop, desktop);
		changed = 1;
	}
	// A destination's sizes are worked out off the window's thread, once
	// for each; a job under way is looked at whatever the screen shows.
	static std::string sized_for;
	if (first) sized_for.clear();
	bool sizing = job_under_way();
	if (sizing) {
		sizing = job_step(size_destination) == JOB_UNDER_WAY;
		if (!sizing) sized_for = dest_dir_path;
	}
	if (parent.empty()) {
		get_OS_abs_path(os_dir_default_apps, parent);
		name = UTL_string_sub(tr("%1:install name% Demo"), "Aviarix 10");
		changed = 1;
	}
	s.title = UTL_string_sub(tr("Pick Install Destination for %1:install%."), sim_info.version_folder);
	s.back = sizing ? nullptr : see_eula;
	s.next = demo_run_patch;

	const std::string change = tr("Change Destination");
	const int w = static_cast<int>(BTN_measure(change) + 21);
	if (BTN_action(290, 203, static_cast<float>(w), 0, 1, change, "-") &&
		GetFilePathFromUser(2, tr("Pick a folder to install the Aviarix 10 demo into."), tr("Select"), 1, parent,
			parent)) {
		if (!parent.empty() && parent.back() != '/') parent += '/';
		changed = 1;
	}
	const std::string label = tr("Install Name:");
	const int lw = static_cast<int>(BTN_measure(label));
	const int x = static_cast<int>(w / 2.0f + 300 + 10 + lw);
	if (BTN_enterstring(static_cast<float>(x), 200, &name, 256, "-" + label, static_cast<float>(760 - x), 0))
		changed = 1;

	// While a destination's sizes are worked out, its records are the
	// job's: a new one is taken once that is done.
	auto set_dest = [](const std::string& to) {
		if (!job_under_way()) dest_dir_path = to;
	};
	if (name.empty()) {
		set_dest(parent);
		s.next = nullptr;
		s.text = tr("Please pick a name for your Aviarix 10 installation...");
		return 0;
	}
	// One folder inside the parent, never a path that leaves it.
	if (!UTL_is_folder_name(name)) {
		set_dest(parent);
		s.next = nullptr;
		s.text = install_name_refusal(name);
		return 0;
	}
	const std::string dest = parent + name + "/";
	set_dest(dest);
	struct stat st;
	if (lstat((parent + name).c_str(), &st) == 0 && !dir_exists(dest)) {
		s.next = nullptr;
		s.text = UTL_string_sub(tr("A file named '%1:install name%' is in the way inside the folder '%2:parent "
								   "folder%'.\n\nPlease change the install name or destination."),
			name, parent);
		return 0;
	}
	if (dir_exists(dest)) {
		s.next = nullptr;
		s.text = UTL_string_sub(tr("The folder '%1:install name%' already exists inside the folder '%2:parent "
								   "folder%'.\n\nPlease change the install name or destination."),
			name, parent);
		return 0;
	}
	s.text = UTL_string_sub(tr("I will create the folder '%1:install name%' inside the folder '%2:parent folder%'."),
		name, parent);
	if (parent == desktop)
		s.text += UTL_string_sub(tr("\n\n(The folder %1:install name% will appear on your desktop.)"), name);
	if (changed || sized_for != dest || dest_dir_path != dest) {
		if (!sizing) sizing = job_step(size_destination) == JOB_UNDER_WAY;
		if (!sizing) sized_for = dest_dir_path;
		if (sizing || sized_for != dest) {
			s.next = nullptr;
			s.back = nullptr;
			s.prefs = 0;
			return 0;
		}
	}
	if (!UTIL_disk_space(tr("You have enough free disk space to install the Aviarix 10 demo at this location."),
			tr("You do not have enough free disk space to install the Aviarix 10 demo at this location. You can "
			   "install to a different location, or save disk space by installing only some of the global "
			   "scenery.")))
		s.next = nullptr;
	return 0;
}

namespace {
float smoothed = 0;
// How far a new install's start is, each part over the whole release off
// the window's thread: 0 the plan, 1 its folders.
int start_step = 0;
std::vector<std::string> made_folders;

int make_install_folders()
{
	made_folders.clear();
	const int failed = make_dirs(&made_folders, true);
	// What a killed run left is swept before anything is written.
	if (!failed) remove_debris();
	return failed;
}

// Quitting while the plan is made: nothing is on disk yet.
bool quit_while_planning()
{
	job_finish();
	return true;
}

// Quitting while the folders are made: as during the install, once the
// folders made so far are known.
bool quit_while_making_folders()
{
	job_finish();
	for (const std::string& f : made_folders) demo_note_created(f);
	made_folders.clear();
	return demo_run_quit_func();
}
}  // namespace

int installing_wait(wizard_screen& s, wizard_screen_func back, bool (*quit)())
{
	WIN_frame_lively();
	s.title = tr("Installing");
	s.progress = 0;
	s.back = back;
	s.next = nullptr;
	s.quit_callback = quit;
	return 0;
}

int demo_run_patch(int first, wizard_screen& s)
{
	if (first && !job_under_way()) start_step = 0;
	if (!demo_install_is_running) {
		if (start_step == 0) {
			// A new install: a problem of an earlier one is not this one's.
			if (!job_under_way()) stg.install_error = 0;
			const int planned = job_step(choose_files);
			if (planned == JOB_UNDER_WAY) return installing_wait(s, nullptr, quit_while_planning);
			if (!planned) {
				s.next = demo_pick_dest;
				return 1;
			}
			start_step = 1;
			demo_begin_created();
		}
		const int failed = job_step(make_install_folders);
		if (failed == JOB_UNDER_WAY) return installing_wait(s, nullptr, quit_while_making_folders);
		start_step = 0;
		for (const std::string& f : made_folders) demo_note_created(f);
		made_folders.clear();
		if (failed) {
			demo_delete_created();
			s.next = demo_pick_dest;
			return 1;
		}
		grab_files_wrote = demo_note_created;
		next.reset_all_streams();
		demo_install_is_running = 1;
		if (register_new_aviarix()) created.registered = dest_dir_path;
	}
	s.title = tr("Installing");
	// The transfers go on between the turns: one look at them a frame.
	if (grab_files()) {
		next.reset_all_streams();
		demo_install_is_running = 0;
		demo_forget_created();
		s.back = nullptr;
		s.next = demo_done;
		return 1;
	}
	smoothed = demo_smooth_progress(smoothed, xtim.frame_time, next.installed_kb_done, stg.kb_to_install);
	s.progress_text = demo_file_line();
	s.text = demo_status_text(smoothed);
	s.progress = smoothed;
	s.back = demo_pick_dest;
	s.next = nullptr;
	s.quit_callback = demo_run_quit_func;
	return 0;
}

bool demo_run_quit_func()
{
	int r = abort_alert(tr("Are you sure you want to cancel the installation? This will delete the partially "
						   "installed copy of the Aviarix 10 demo."),
		tr("Cancel"), tr("the demo installation and delete partial installation."), tr("Continue"),
		tr("the demo installation process."));
	if (r == 0) return false;
	next.reset_all_streams();
	demo_delete_created();
	demo_install_is_running = 0;
	return true;
}

int demo_done(int, wizard_screen& s)
{
	s.back = nullptr;
	s.next = wizard_quit;
	s.title = tr("Finshed Web Demo Install");
	if (stg.install_error) {
		s.text = tr("There were problem installing the Aviarix 10 web demo - it may not be usable.") +
			missing_files_text(false);
		return 0;
	}
	s.text = UTL_string_sub(tr("I have finished installing the Aviarix 10 web demo at: %1:file path%."), dest_dir_path);
	s.choice_labels = {tr("Fly Aviarix 10 Now")};
	s.choice_targets = {dvd_do_run_sim};
	return 0;
}
