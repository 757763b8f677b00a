#include "Installer-f/utils_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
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

namespace {

// Some version of the history has this digest.
bool known_digest(const std::vector<file_version_struct>& versions, const std::string& digest)
{
	for (const file_version_struct& old : versions)
		if (old.checksum == digest) return true;
	return false;
}

// The entry of a folder that history's path leads to: the canonical path
// of what is there (a link and its target are one entry; two hard links
// are two), or, while nothing is, the real folder that would hold it and
// the rest of the path as any spelling of it would be found once written.
std::string entry_key(int history)
{
	const std::string full = install_path(sim_info.files[history].versions.back().path);
	struct stat st;
	if (lstat(full.c_str(), &st) == 0) {
		char* real = realpath(full.c_str(), nullptr);
		const std::string key = real ? std::string(real) : full;
		free(real);
		return "=" + key;
	}
	std::string folder = folder_of_path(full);
	while (folder.size() > 1 && !(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) folder = folder_of_path(folder);
	char* real = realpath(folder.c_str(), nullptr);
	const std::string key = real ? std::string(real) : folder;
	free(real);
	return "?" + key + "/" + path_key(full.substr(folder.size()), true);
}

// Some version of any history that leads to the same file as history has
// this digest: a copy of the release, not the user's.
bool release_copy(int history, const std::string& digest)
{
	const file_history_struct& f = sim_info.files[history];
	if (!f.shares_file || f.same_file < 0) return known_digest(f.versions, digest);
	for (const file_history_struct& g : sim_info.files)
		if (g.same_file == f.same_file && known_digest(g.versions, digest)) return true;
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
	const std::string folder = folder_of_path(full);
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

// A read of a file by the look before a write that waits for a second one
// a window later: its bytes, size and modification time.
struct file_read {
	std::string digest;
	long long size = 0, mtime_ns = 0;
	double at = 0;  // the engine's clock as the read began
};
std::unordered_map<int, file_read> first_reads;

long long ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

file_read read_of(const std::string& digest, const struct stat& st, double at)
{
	file_read r;
	r.digest = digest;
	r.size = st.st_size;
	r.mtime_ns = ns_of(st.st_mtim);
	r.at = at;
	return r;
}

// The same bytes, not written in between. The change time is left out
// (replacing a hard link of the file moves it), and so is the inode: some
// disks number a file anew once it left the kernel's cache.
bool same_read(const file_read& a, const file_read& b)
{
	return a.digest == b.digest && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// Nothing wrote the file within a window before the look: a write under
// way moves the modification time (one that puts it back comes last).
bool written_long_before(const struct stat& st, long long looked_ns)
{
	const long long m = ns_of(st.st_mtim);
	return m <= looked_ns && m + SCAN_RACY_SECONDS * 1000000000LL < looked_ns;
}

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

void group_shared_files()
{
	const int n = static_cast<int>(sim_info.files.size());
	std::unordered_map<std::string, std::vector<int>> by_name;
	for (int h = 0; h < n; ++h) {
		file_history_struct& f = sim_info.files[h];
		f.same_file = -1;
		f.shares_file = 0;
		if (f.versions.empty() || history_fate(h) == FATE_UNTOUCHED) continue;
		f.same_file = h;
		by_name[path_key(f.versions.back().path, true)].push_back(h);
	}
	for (const auto& [name, histories] : by_name) {
		if (histories.size() < 2) continue;
		// Only spellings that lead to one entry are one file: a disk may
		// hold each as a file of its own.
		std::map<std::string, std::vector<int>> files;
		for (int h : histories) files[entry_key(h)].push_back(h);
		for (const auto& [key, group] : files) {
			if (group.size() < 2) continue;
			int decider = group.back();
			for (int h : group)
				if (history_fate(h) == FATE_INSTALLED) decider = h;
			for (int h : group) {
				sim_info.files[h].same_file = decider;
				sim_info.files[h].shares_file = 1;
			}
		}
	}
}

// ---------------------------------------------------------------------------
// Plan

int choose_files()
{
	act_folders.clear();
	keep_folders.clear();
	first_reads.clear();
	plan_run_reset();
	group_shared_files();
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		auto& versions = sim_info.files[h].versions;
		if (versions.empty()) continue;
		file_version_struct& v = versions.back();
		v.install = 0;
		v.remove = 0;
		// Outside the filter, leading out, or a file another history decides for.
		if (sim_info.files[h].same_file != h) continue;

		// A file the release drops here is gone, whatever the other
		// platforms' version holds.
		static const std::string dropped = "GONE";
		const bool gone = history_fate(h) == FATE_GONE;
		const std::string& want = gone ? dropped : v.checksum;
		const std::string& local = v.local_checksum;
		// A file that is there but cannot be read may hold anything.
		const bool unreadable = v.local_error != 0;
		const bool have = local != "NONE" || unreadable;
		if (have && local == want) continue;
		if (!have) {
			v.install = gone ? 0 : 1;
			continue;
		}
		bool act = true;
		if (unreadable || !release_copy(h, local)) {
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
	struct stat st;
	if (lstat(target.c_str(), &st) != 0) return WRITE_GO;  // nothing there to lose
	if (S_ISLNK(st.st_mode)) {
		const bool leads = stat(target.c_str(), &st) == 0;
		if (!leads || S_ISDIR(st.st_mode)) {
			// The user's link to a folder (or to one on a disk that is not
			// there now) stays, whatever the release puts in its place.
			const std::string what = leads ? "a link to a folder" : "a link to a place that is not there";
			if (v.remove) {
				xer << "Keeping " << target << ": it is " << what << ".\n";
				v.remove = 0;
				return WRITE_KEEP;
			}
			xer << "Not installing " << v.path << ": " << what << " is in its place.\n";
			plan_refuse(history, leads ? EISDIR : ENOENT, what + " is in its place");
			return WRITE_BLOCKED;
		}
	}
	if (S_ISDIR(st.st_mode)) {
		if (v.remove) return WRITE_GO;  // no file there to lose
		xer << "Not installing " << v.path << ": a folder is in its place.\n";
		plan_refuse(history, EISDIR, "a folder is in its place");
		return WRITE_BLOCKED;
	}
	if (!v.local_seen) return WRITE_GO;  // nothing to compare with
	// As the plan saw it, answers included: only where the scan read the
	// bytes and the disk would show an edit since in the file's change time.
	if (v.local_read && scan_unchanged(v, st) && FILE_keeps_change_time(target)) return WRITE_GO;

	// Read again; a file that changes while it is read is the user's.
	std::string digest = "NONE";
	struct stat before, after;
	before.st_ino = 0;
	const long long looked = scan_clock_ns();
	const double at = download_time();
	const int error = calc_resolved_file_md5(target, digest, &before) == 0 ? 0 : scan_read_error(target);
	const bool steady = before.st_ino != 0 && stat(target.c_str(), &after) == 0 && same_status(before, after);
	// Bytes the scan read and the plan answered for, or a copy of a release.
	bool ours = !error && steady && ((v.local_read && digest == v.local_checksum) || release_copy(history, digest));
	if (ours && !written_long_before(after, looked)) {
		// Written just before the look: settled once the same bytes of the
		// same file are read again a window after an earlier read (the
		// scan's, or this look's own first).
		const file_read now = read_of(digest, after, at);
		auto it = first_reads.find(history);
		const bool have_earlier = it != first_reads.end();
		const bool scan_read = !have_earlier && v.local_read && v.local_seen == 2;
		file_read earlier;
		if (have_earlier) {
			earlier = it->second;
		} else if (scan_read) {
			earlier.digest = v.local_checksum;
			earlier.size = v.local_size;
			earlier.mtime_ns = v.local_mtime_ns;
			earlier.at = v.local_looked_at;
		}
		if ((have_earlier || scan_read) && same_read(earlier, now)) {
			if (at - earlier.at < SCAN_RACY_SECONDS) {
				first_reads[history] = earlier;
				return WRITE_WAIT;
			}
		} else if (have_earlier) {
			// Written between two reads of this look: an edit under way.
			ours = false;
		} else {
			first_reads[history] = now;
			return WRITE_WAIT;
		}
	}
	first_reads.erase(history);
	if (ours) return WRITE_GO;  // nothing of the user's is lost

	if (error) xer << "File: " << target << " cannot be read: " << error_str(error) << ".\n";
	if (v.remove) {
		xer << "Keeping " << target << (v.local_read ? ": it changed since the scan.\n" : ": it is not a copy of the release.\n");
		v.remove = 0;
		return WRITE_KEEP;
	}
	const int answer = ask_about_changed(target, false, v.checksum, digest, "  (changed since the scan)");
	if (answer < 0) {
		xer << "The installation was cancelled at " << target << ".\n";
		stg.install_error = 1;
		return WRITE_KEEP;
	}
	if (answer == 0) {
		v.install = 0;
		return WRITE_KEEP;
	}
	return WRITE_GO;
}

double confirm_due(int history)
{
	auto it = first_reads.find(history);
	return it == first_reads.end() ? 0 : it->second.at + SCAN_RACY_SECONDS;
}

double confirm_next_due()
{
	double due = 0;
	for (const auto& [history, read] : first_reads) {
		const double at = read.at + SCAN_RACY_SECONDS;
		if (due == 0 || at < due) due = at;
	}
	return due;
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
