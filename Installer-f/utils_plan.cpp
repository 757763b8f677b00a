#include "Installer-f/utils_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <unordered_map>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"

std::set<std::string> deleted_files;

namespace {

// The folder of a full path, up to and including its last '/'; a '/' at
// the very end does not count.
std::string folder_of(const std::string& path)
{
	if (path.size() < 2) return std::string();
	size_t slash = path.rfind('/', path.size() - 2);
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool wanted(int history) { return history_role(history) == HISTORY_WANTED; }

// Something is on disk: the scan found a file (a digest, or with an
// existence-only scan a copy of the word).
bool present(const file_version_struct& v)
{
	return v.is_current || (!v.local_checksum.empty() && v.local_checksum != "NONE");
}

// Some version of the history has this digest.
bool known_digest(const std::vector<file_version_struct>& versions, const std::string& digest)
{
	for (const file_version_struct& old : versions)
		if (old.checksum == digest) return true;
	return false;
}

// Histories whose paths lead to one file: a release that renames a file
// by case alone, or lists one path twice. One of them decides for the file
// (the last in manifest order that the release still installs here, else
// the last), and the digests of every version of all of them are the
// release's copies. decider is -1 for a history the engine leaves alone.
struct shared_files {
	std::vector<int> decider;
	std::unordered_map<int, std::vector<int>> members;  // decider -> all, manifest order
};
// As the last plan found them; the checks before writes use it.
shared_files plan_shared;

// A path with empty and "." components dropped; with fold, also with its
// case folded as the file system look-up ignores it.
std::string normalized(const std::string& path, bool fold)
{
	std::string out;
	out.reserve(path.size());
	size_t start = 0;
	for (;;) {
		size_t slash = path.find('/', start);
		size_t end = slash == std::string::npos ? path.size() : slash;
		if (end > start && !(end - start == 1 && path[start] == '.')) {
			if (!out.empty()) out += '/';
			for (size_t k = start; k < end; ++k) {
				char c = path[k];
				out += fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
			}
		}
		if (slash == std::string::npos) return out;
		start = slash + 1;
	}
}

// Still installed here by the release: not dropped, for this platform, and
// not scenery outside the selection.
bool release_keeps(int history)
{
	const file_version_struct& v = sim_info.files[history].versions.back();
	return history_role(history) == HISTORY_WANTED && v.checksum != "GONE" && !(v.is_scenery && !scenery_selected_f(v));
}

shared_files find_shared_files()
{
	shared_files out;
	const int n = static_cast<int>(sim_info.files.size());
	out.decider.assign(static_cast<size_t>(n), -1);
	std::unordered_map<std::string, std::vector<int>> by_name;
	for (int h = 0; h < n; ++h) {
		const auto& versions = sim_info.files[h].versions;
		if (versions.empty() || history_role(h) == HISTORY_OUTSIDE || !manifest_path_safe(versions.back().path))
			continue;
		out.decider[h] = h;
		by_name[normalized(versions.back().path, true)].push_back(h);
	}
	for (const auto& [name, histories] : by_name) {
		if (histories.size() < 2) continue;
		// Names alike but for case are one file unless the disk holds
		// each spelling as a file of its own; missing ones become one file
		// as soon as the first is written.
		std::map<std::string, std::vector<int>> files;
		for (int h : histories) {
			const std::string full = install_path(sim_info.files[h].versions.back().path);
			struct stat st;
			const bool there = lstat(full.c_str(), &st) == 0;
			files[(there ? "=" : "?") + normalized(full, !there)].push_back(h);
		}
		for (const auto& [key, group] : files) {
			if (group.size() < 2) continue;
			int decider = group.back();
			for (int h : group)
				if (release_keeps(h)) decider = h;
			for (int h : group) out.decider[h] = decider;
			out.members[decider] = group;
		}
	}
	return out;
}

// Some version of any history that leads to the same file as history has
// this digest: a copy of the release, not the user's.
bool release_copy(int history, const std::string& digest)
{
	const int decider =
		history < static_cast<int>(plan_shared.decider.size()) ? plan_shared.decider[history] : -1;
	auto it = decider < 0 ? plan_shared.members.end() : plan_shared.members.find(decider);
	if (it == plan_shared.members.end()) return known_digest(sim_info.files[history].versions, digest);
	for (int h : it->second)
		if (known_digest(sim_info.files[h].versions, digest)) return true;
	return false;
}

// The user's answers for whole folders, from the plan's questions to the
// last write of the run.
std::set<std::string> act_folders, keep_folders;

// The answer about a file the user changed (full path as spelled on disk):
// 1 act, 0 keep, -1 cancel. An answer for a whole folder stands for the
// rest of the run and asks nothing more.
int ask_about_changed(const std::string& full, bool gone, const std::string& want, const std::string& have,
	const char* note)
{
	const std::string folder = folder_of(full);
	if (act_folders.count(folder)) return 1;
	if (keep_folders.count(folder)) return 0;
	xer << "File: " << full << "  sig_want=" << want << "  sig_have=" << have << note << "\n";
	switch (select_alert(full, gone ? 1 : 0)) {
	case 2: return 0;
	case 3: return -1;
	case 4: act_folders.insert(folder); return 1;
	case 5: keep_folders.insert(folder); return 0;
	default: return 1;
	}
}

// Full paths that cannot be made on their file system, with the reason; a
// property of the path there, so true as long as it is kept.
struct refusal {
	int code = 0;  // the error the file would meet
	std::string why;
};
std::map<std::string, refusal> refused;

}  // namespace

bool manifest_path_safe(const std::string& path)
{
	if (path.empty() || path[0] == '/') return false;
	for (unsigned char c : path)
		if (c < 0x20) return false;
	size_t start = 0;
	for (;;) {
		size_t slash = path.find('/', start);
		size_t end = slash == std::string::npos ? path.size() : slash;
		if (end - start == 2 && path.compare(start, 2, "..") == 0) return false;
		if (slash == std::string::npos) return true;
		start = slash + 1;
	}
}

void collect_folders(const std::string& file, std::set<std::string>& into)
{
	std::string folder = folder_of(file);
	while (folder.size() > dest_dir_path.size()) {
		into.insert(folder);
		folder = folder_of(folder);
	}
}

namespace {

// A folder strictly inside the installation folder and reached through no
// link below it: a link may lead to someone else's empty folder.
bool inside_without_links(const std::string& folder)
{
	std::string root = dest_dir_path, full = folder;
	set_path_to_full(root);
	set_path_to_full(full);
	if (root.empty() || root.back() != '/' || full.size() <= root.size() || full.compare(0, root.size(), root) != 0)
		return false;
	for (size_t slash = full.find('/', root.size()); slash != std::string::npos; slash = full.find('/', slash + 1)) {
		struct stat st;
		if (lstat(full.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
	}
	return true;
}

}  // namespace

void remove_empty_folders(const std::set<std::string>& folders, const std::set<std::string>* keep)
{
	std::set<std::string> kept;
	if (keep)
		for (const std::string& f : *keep) kept.insert(normalized(f, true));
	std::vector<std::string> names;
	std::vector<int> kinds;
	for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
		if (!kept.empty() && kept.count(normalized(*it, true))) continue;
		if (!inside_without_links(*it)) continue;
		if (opensave_getitems(*it, 0, names, kinds) != 0) continue;
		int r = delete_file(*it);
		if (stg.log_actions) xer << "cleanup: DELETING  file " << *it << ", with result=" << r << ".\n";
	}
}

// ---------------------------------------------------------------------------
// Plan

int choose_files()
{
	act_folders.clear();
	keep_folders.clear();
	refused.clear();
	plan_shared = find_shared_files();
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		auto& versions = sim_info.files[h].versions;
		if (versions.empty()) continue;
		file_version_struct& v = versions.back();
		v.install = 0;
		v.remove = 0;
		// Outside the filter, leading out, or a file another history decides for.
		if (plan_shared.decider[h] != h) continue;

		// A file this platform no longer gets is dropped here, whatever the
		// other platforms' version holds.
		static const std::string dropped = "GONE";
		const std::string& want = history_role(h) == HISTORY_DROPPED_HERE ? dropped : v.checksum;
		const std::string& local = v.local_checksum;
		// A file that is there but cannot be read may hold anything.
		const bool unreadable = v.local_error != 0;
		bool gone = want == "GONE";
		bool have = local != "NONE" || unreadable;
		bool act;
		if (v.is_scenery && !scenery_selected_f(v)) {
			gone = true;
			act = have;
		} else {
			if (have && local == want) continue;
			if (!have) {
				v.install = gone ? 0 : 1;
				continue;
			}
			act = true;
		}
		if (have && (unreadable || !release_copy(h, local))) {
			// The user changed this file.
			const std::string full = install_path(v.path);
			if (unreadable) xer << "File: " << full << " cannot be read: " << error_str(v.local_error) << ".\n";
			if (unreadable && gone) {
				xer << "Keeping " << full << ": what it holds is unknown.\n";
				act = false;
			} else {
				const int answer = ask_about_changed(full, gone, want, local, "");
				if (answer < 0) return 0;
				act = answer == 1;
			}
		}
		v.remove = gone && act ? 1 : 0;
		v.install = !gone && act ? 1 : 0;
	}

	float total = 0;
	for (const file_history_struct& f : sim_info.files)
		if (!f.versions.empty() && f.versions.back().install) total += f.versions.back().installed_kb;
	float running = 0;
	for (file_history_struct& f : sim_info.files) {
		if (f.versions.empty()) continue;
		file_version_struct& v = f.versions.back();
		if (total > 0) {
			v.progress_start = running / total;
			if (v.install) running += v.installed_kb;
		} else {
			v.progress_start = 0.5f;
		}
	}
	return 1;
}

int confirm_before_write(int history, const std::string& target)
{
	file_version_struct& v = sim_info.files[history].versions.back();
	if (!v.local_seen) return 1;  // nothing to compare with
	struct stat st;
	if (stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 1;  // nothing there to lose
	if (scan_unchanged(v, st)) return 1;  // as the plan saw it, answers included

	// Read again; a file that changes while it is read is the user's.
	std::string digest = "NONE";
	struct stat before, after;
	before.st_ino = 0;
	const long long looked = scan_clock_ns();
	int error = calc_resolved_file_md5(target, digest, &before) == 0 ? 0 : scan_read_error(target);
	// An edit made while it was read, or so soon after a recent change that
	// the file's times may not show it, could hide in the bytes just read.
	const bool steady = before.st_ino != 0 && !changed_shortly_before(before, looked) &&
		stat(target.c_str(), &after) == 0 && same_status(before, after);
	if (!error && steady && (digest == v.local_checksum || release_copy(history, digest)))
		return 1;  // a copy of some release: nothing of the user's is lost

	if (error) xer << "File: " << target << " cannot be read: " << error_str(error) << ".\n";
	if (v.remove) {
		xer << "Keeping " << target << ": it changed since the scan.\n";
		v.remove = 0;
		return 0;
	}
	const int answer = ask_about_changed(target, false, v.checksum, digest, "  (changed since the scan)");
	if (answer < 0) {
		xer << "The installation was cancelled at " << target << ".\n";
		stg.install_error = 1;
		return 0;
	}
	if (answer == 0) v.install = 0;
	return answer;
}

std::string plan_refusal(int history, int* code)
{
	if (code) *code = 0;
	if (refused.empty() || history < 0 || history >= static_cast<int>(sim_info.files.size()) ||
		sim_info.files[history].versions.empty())
		return std::string();
	auto it = refused.find(dest_dir_path + sim_info.files[history].versions.back().path);
	if (it == refused.end()) return std::string();
	if (code) *code = it->second.code;
	return it->second.why;
}

int select_alert(std::string path, int gone)
{
	wins.start_win(996);
	const float least_h = wins.dlg_h;
	for (;;) {
		if (wins.cur_win != 996) return 3;
		std::string first = UTL_translate_string(gone ? "I am about to DELETE:" : "I am about to install:", 0);
		std::string third = UTL_translate_string(gone ? "because we no longer use this file, but it appears you "
														"have modified it. What to do?"
													  : "but it appears you have modified this file. What to do?",
			0);
		std::string b1 = UTL_translate_string(gone ? "DELETE THE OLD FILE" : "OVERWRITE THE OLD FILE", 0);
		std::string b2 = UTL_translate_string("KEEP THE OLD FILE", 0);
		std::string b3 = UTL_translate_string(
			gone ? "DELETE EVERY OLD FILE IN THIS DIRECTORY" : "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY", 0);
		std::string b4 = UTL_translate_string("KEEP EVERY OLD FILE IN THIS DIRECTORY", 0);
		std::string b5 = UTL_translate_string("CANCEL THE WHOLE INSTALLATION!", 0);

		OGL_plot_back_col();
		BTN_fillwin(1, 24);
		const float W = wins.dlg_w, wrap = W - 40;
		// A long path, or a long translation, wraps: the box grows by what
		// the text takes beyond a line each, so none of it reaches the
		// buttons.
		const float line = OGL_string_height("-", wrap, 0);
		const float more = OGL_string_height(first, wrap, 0) + OGL_string_height(path, wrap, 0) +
			OGL_string_height(third, wrap, 0) - 3 * line;
		wins.resize_dialog(W, least_h + std::max(0.0f, more));
		float y = OGL_string(52, 20, wins.dlg_h - 36, first, wrap, 0, 0, 1);
		y = OGL_string(52, 20, y - 10, path, wrap, 0, 0, 1);
		OGL_string(52, 20, y - 10, third, wrap, 0, 0, 1);

		// This file's answers and the cancel on the upper row, every file's
		// answers on the lower; rows and neighbours apart, each button as
		// wide as its label. Keeping the file is the default (Return), the
		// cancel is Escape's.
		auto width = [](const std::string& label, float least) { return std::max(least, BTN_action_width(label) + 3); };
		const float w1 = width(b1, 160), w2 = width(b2, 160), w3 = width(b3, 200), w4 = width(b4, 200),
					w5 = width(b5, 200);
		const float upper = 48, lower = 16, margin = 15, gap = 10;
		int result = 0;
		if (BTN_action_focus(margin + w1 / 2, upper, w1, b1, "-", 0)) result = 1;
		if (BTN_action_focus(margin + w1 + gap + w2 / 2, upper, w2, b2, "-", 1)) result = 2;
		if (BTN_action_focus(W - margin - w5 / 2, upper, w5, b5, "-", 0)) result = 3;
		if (BTN_action_focus(margin + w3 / 2, lower, w3, b3, "-", 0)) result = 4;
		if (BTN_action_focus(margin + w3 + gap + w4 / 2, lower, w4, b4, "-", 0)) result = 5;
		if (!result && escape_hit) result = 3;
		if (!result && return_hit) result = 2;
		if (result) {
			return_hit = escape_hit = 0;  // the key that answered is used up
			wins.start_win(0);
			return result;
		}
		MACIBM_event_proc_once();
		if (BTN_modal_turn_hook) BTN_modal_turn_hook();
	}
}

// ---------------------------------------------------------------------------
// Sizes, folders, deletions

void recalc_disk_sizes()
{
	stg.kb_to_download = 0;
	stg.kb_to_install = 0;
	stg.files_to_fetch = 0;
	stg.files_to_delete = 0;
	const shared_files shared = find_shared_files();
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		// A file that several histories lead to counts once.
		if (shared.decider[h] != h) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		bool gone = v.checksum == "GONE" || history_role(h) == HISTORY_DROPPED_HERE;
		bool selected = !v.is_scenery || scenery_selected_f(v);
		if (!gone && !v.is_current && selected) {
			stg.files_to_fetch += 1;
			stg.kb_to_download += v.download_kb;
			stg.kb_to_install += v.installed_kb;
		}
		if ((gone || !selected) && present(v)) stg.files_to_delete += 1;
	}
}

void make_dir_error(std::string path, int error)
{
	__MACIBM_alert(0,
		UTL_translate_string("I am unable to install or update Aviarix. An error occurred while creating new folders. "
							 "Make sure you are installing to a directory that you have access to!",
			0),
		UTL_translate_string("Error: ", 0) + error_str(error),
		UTL_translate_string("Install Location: ", 0) + dest_dir_path,
		UTL_translate_string("Install Path:", 0) + path, 1, "Installer-f/utils", 180);
}

int make_dirs(std::vector<std::string>* made, bool fresh)
{
	refused.clear();
	auto make = [made](const std::string& folder) {
		int r = make_folder(folder);
		if (r == 0 && made) made->push_back(folder.empty() || folder.back() == '/' ? folder : folder + "/");
		return show_make_dir_err(r) ? r : 0;
	};

	std::string root = dest_dir_path.substr(0, dest_dir_path.empty() ? 0 : dest_dir_path.size() - 1);
	size_t first = root.find('/');
	if (first != std::string::npos)
		for (size_t p = first + 1; p < root.size(); ++p) {
			if (root[p] != '/') continue;
			std::string folder = root.substr(0, p);
			if (int r = make(folder)) {
				make_dir_error(folder, r);
				return r;
			}
		}
	if (fresh) {
		// A new installation's folder is this install's own: one that
		// appeared since it was picked belongs to someone else.
		int r = make_folder(root);
		if (r == EEXIST) {
			xer << "The folder " << root << " appeared before the install could make it: nothing is installed.\n";
			return r;
		}
		if (r == 0 && made) made->push_back(root + "/");
		if (show_make_dir_err(r)) {
			make_dir_error(root, r);
			return r;
		}
	} else if (int r = make(root)) {
		make_dir_error(root, r);
		return r;
	}

	// A name longer than this file system takes fails its own file only.
	long name_max = pathconf(root.c_str(), _PC_NAME_MAX);
	if (name_max <= 0) name_max = NAME_MAX;
	auto too_long = [&](const std::string& rel) {
		if (dest_dir_path.size() + rel.size() >= PATH_MAX) return true;
		size_t start = 0;
		for (;;) {
			size_t slash = rel.find('/', start);
			size_t end = slash == std::string::npos ? rel.size() : slash;
			if (static_cast<long>(end - start) > name_max) return true;
			if (slash == std::string::npos) return false;
			start = slash + 1;
		}
	};

	std::map<std::string, std::vector<int>> folders;
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		if (sim_info.files[h].versions.empty()) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.install || !wanted(h)) continue;
		if (too_long(v.path)) {
			refused[dest_dir_path + v.path] = {ENAMETOOLONG, "cannot be made here: " + error_str(ENAMETOOLONG)};
			xer << "Not installing " << v.path << ": " << error_str(ENAMETOOLONG) << ".\n";
			continue;
		}
		std::string folder = v.path;
		for (;;) {
			size_t slash = folder.rfind('/');
			if (slash == std::string::npos) break;
			folder.resize(slash);
			if (folder.empty()) break;
			folders[folder].push_back(h);
		}
	}
	auto refuse = [](const std::vector<int>& files, int code, const std::string& why) {
		for (int h : files) {
			const std::string full = dest_dir_path + sim_info.files[h].versions.back().path;
			if (!refused.count(full)) refused[full] = {code, "cannot be made here: " + why};
		}
	};
	for (const auto& [folder, files] : folders) {
		std::string full = dest_dir_path + folder;
		int r = make(full);
		// A file of the user's where the folder goes (or above it) blocks
		// the files of that folder only.
		if (r == 0 && !dir_exists(full)) r = ENOTDIR;
		if (r == ENAMETOOLONG || r == ENOTDIR) {
			refuse(files, r, r == ENOTDIR ? "a file is in the way of the folder " + folder : error_str(r));
			xer << "Cannot make " << full << ": " << error_str(r) << ".\n";
			continue;
		}
		if (r) {
			make_dir_error(full, r);
			return r;
		}
	}
	// A folder where a file goes: that file fails alone.
	for (int h = 0; h < n; ++h) {
		if (sim_info.files[h].versions.empty()) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.install || !wanted(h) || refused.count(dest_dir_path + v.path)) continue;
		struct stat st;
		const std::string full = dest_dir_path + v.path;
		if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
			refuse({h}, EISDIR, "a folder is in its place");
			xer << "Not installing " << v.path << ": a folder is in its place.\n";
		}
	}

	for (const std::string& folder : {out_path, out_path + "FMS plans", out_path + "logbooks", out_path + "replays",
			 out_path + "situations", rsrc_path, out_path + "preferences"}) {
		std::string full = dest_dir_path + folder;
		if (int r = make(full)) make_dir_error(full, r);
	}
	return 0;
}

std::set<std::string> installation_folders()
{
	std::set<std::string> keep;
	for (const file_history_struct& f : sim_info.files) {
		if (f.versions.empty()) continue;
		const file_version_struct& v = f.versions.back();
		if (v.install && manifest_path_safe(v.path)) collect_folders(dest_dir_path + v.path, keep);
	}
	for (const std::string& folder : {out_path, out_path + "FMS plans/", out_path + "logbooks/", out_path + "replays/",
			 out_path + "situations/", rsrc_path, out_path + "preferences/"})
		collect_folders(dest_dir_path + folder + "x", keep);
	return keep;
}

void delete_files(const char* words)
{
	std::set<std::string> folders;
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		if (sim_info.files[h].versions.empty()) continue;
		file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.remove || !manifest_path_safe(v.path)) continue;
		const std::string full = install_path(v.path);
		if (!confirm_before_write(h, full)) continue;
		stg.file_action = 0;
		int r = unlink(full.c_str()) == 0 ? 0 : errno;
		if (stg.log_actions) xer << words << full << ", with result=" << r << ".\n";
		collect_folders(dest_dir_path + v.path, folders);
		v.is_current = 0;
		v.local_checksum = "NONE";
	}
	const std::set<std::string> keep = installation_folders();
	remove_empty_folders(folders, &keep);
}
