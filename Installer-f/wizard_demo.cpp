// The screens of the web-demo road: welcome, licence, server check,
// destination, install and finish.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "Installer-f/utils_dvd.h"
#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_ops.h"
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
// What one install created, so that a cancel removes exactly that.
struct created_record {
	std::set<std::string> folders_before;  // folders that existed before
	std::set<std::string> files_before;    // files that existed before
	std::vector<std::string> made_folders; // folders the install made
	std::string root;
	bool valid = false;
};
created_record created;

void snapshot(const std::string& root, std::set<std::string>& folders, std::set<std::string>& files)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	if (!fs::is_directory(root, ec)) return;
	for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
		 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
		std::error_code e2;
		if (it->is_symlink(e2)) {
			files.insert(it->path().string());
			it.disable_recursion_pending();
		} else if (it->is_directory(e2))
			folders.insert(it->path().string() + "/");
		else
			files.insert(it->path().string());
	}
}

// Every ancestor of dest_dir_path (itself included) that does not exist.
std::vector<std::string> missing_chain(const std::string& dest)
{
	std::vector<std::string> out;
	std::string p = dest;
	while (p.size() > 1) {
		if (dir_exists(p)) break;
		out.push_back(p);
		size_t slash = p.rfind('/', p.size() - 2);
		if (slash == std::string::npos) break;
		p.resize(slash + 1);
	}
	return out;
}
}  // namespace

void demo_forget_created() { created = created_record(); }

void demo_note_created_folders()
{
	// Called twice: before make_dirs (what was there), then after it (what
	// it made).
	if (!created.valid) {
		created = created_record();
		created.root = dest_dir_path;
		created.valid = true;
		for (const std::string& f : missing_chain(dest_dir_path)) created.made_folders.push_back(f);
		snapshot(dest_dir_path, created.folders_before, created.files_before);
		created.folders_before.insert("");  // marks the first call done
		return;
	}
	std::set<std::string> now, files;
	snapshot(created.root, now, files);
	for (const std::string& f : now)
		if (!created.folders_before.count(f)) created.made_folders.push_back(f);
}

void demo_delete_created()
{
	if (!created.valid) return;
	std::set<std::string> folders_now, files_now;
	snapshot(created.root, folders_now, files_now);
	// The files of the plan that were not there before this install.
	for (const file_history_struct& h : sim_info.files) {
		if (h.versions.empty()) continue;
		const file_version_struct& v = h.versions.back();
		if (!v.install || !manifest_path_safe(v.path)) continue;
		std::string full = created.root + v.path;
		if (files_now.count(full) && !created.files_before.count(full)) delete_file(full);
	}
	// Then the folders it made, deepest first, only once empty.
	std::vector<std::string> made = created.made_folders;
	std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
	for (const std::string& f : made) {
		std::error_code ec;
		std::string p = f.size() > 1 && f.back() == '/' ? f.substr(0, f.size() - 1) : f;
		if (std::filesystem::is_directory(p, ec) && std::filesystem::is_empty(p, ec)) std::filesystem::remove(p, ec);
	}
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
	if (server_list.servers.empty()) {
		s.text = UTL_string_sub(tr("I am contacting %1:web host% to find a server that has the Aviarix 10 demo..."),
			UTL_web_host());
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
		s.text = UTL_string_sub(tr("I am downloading demo info from %1:server name%."), server_list.servers[idx].host);
		return 0;
	}
	if (sim_info.format_version == 0) {
		s.text = tr("There was a problem reading information from the servers.");
		return 0;
	}
	s.back = nullptr;
	s.next = demo_pick_dest;
	return 1;
}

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
	if (parent.empty()) {
		get_OS_abs_path(os_dir_default_apps, parent);
		name = UTL_string_sub(tr("%1:install name% Demo"), "Aviarix 10");
		changed = 1;
	}
	s.title = UTL_string_sub(tr("Pick Install Destination for %1:install%."), sim_info.version_folder);
	s.back = see_eula;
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

	if (name.empty()) {
		dest_dir_path = parent;
		s.next = nullptr;
		s.text = tr("Please pick a name for your Aviarix 10 installation...");
		return 0;
	}
	// One folder inside the parent, never a path that leaves it.
	if (!UTL_is_folder_name(name)) {
		dest_dir_path = parent;
		s.next = nullptr;
		s.text = UTL_string_sub(tr("The install name '%1:install name%' cannot be used: it must be a single folder "
								   "name, without '/', and not '.' or '..'.\n\nPlease change the install name."),
			name);
		return 0;
	}
	dest_dir_path = parent + name + "/";
	if (dir_exists(dest_dir_path)) {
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
	if (changed) {
		set_install_filter(1, 0, 0);
		int cursor = 0;
		float progress = 0;
		while (!checksum_directory(cursor, 0, progress)) {
		}
		scenery_take_none();
		recalc_disk_sizes();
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
}

int demo_run_patch(int, wizard_screen& s)
{
	if (!demo_install_is_running) {
		// A new install: a problem of an earlier one is not this one's.
		stg.install_error = 0;
		if (!choose_files()) {
			s.next = demo_pick_dest;
			return 1;
		}
		demo_forget_created();
		demo_note_created_folders();
		if (make_dirs()) {
			demo_note_created_folders();
			demo_delete_created();
			s.next = demo_pick_dest;
			return 1;
		}
		demo_note_created_folders();
		next.reset_all_streams();
		demo_install_is_running = 1;
		register_new_aviarix();
	}
	s.title = tr("Installing");
	const double t0 = xtim_class::time_sec();
	do {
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
	} while (t0 + 0.02 > xtim_class::time_sec());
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
		s.text = tr("There were problem installing the Aviarix 10 web demo - it may not be usable.");
		return 0;
	}
	s.text = UTL_string_sub(tr("I have finished installing the Aviarix 10 web demo at: %1:file path%."), dest_dir_path);
	s.choice_labels = {tr("Fly Aviarix 10 Now")};
	s.choice_targets = {dvd_do_run_sim};
	return 0;
}
