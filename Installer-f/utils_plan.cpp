#include "Installer-f/utils_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_job.h"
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

// While group_shared_files looks at an installation folder that is not
// there: that folder as it resolved. Every path under it is missing too
// and spelled as given below it, with no look of its own.
std::string missing_root;
// And the entry that every path under it leads to, but for the rest of
// the path: the folder that is there, by its real name, and the missing
// part below it.
std::string missing_entry;

// The entry history's path leads to: the scan's, else looked at now, as
// the scan would (and noted as it would note it).
const std::string& entry_of(int history)
{
	file_version_struct& v = sim_info.files[history].versions.back();
	if (!v.local_entry.empty()) return v.local_entry;
	int found = FILE_PATH_MISSING;
	v.local_path = missing_root.empty() ? install_path(v.path, &found) : missing_root + v.path;
	v.local_found = found;
	v.local_entry = missing_root.empty() ? entry_key(v.local_path, found) : missing_entry + "/" + path_key(v.path, false);
	struct stat st;
	v.local_link = missing_root.empty() && lstat(v.local_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
	return v.local_entry;
}

// Some version of any history of the release has this digest.
bool any_release_copy(const std::string& digest)
{
	for (const file_history_struct& g : sim_info.files)
		if (known_digest(g.versions, digest)) return true;
	return false;
}

// The histories that lead to one file, by the one that decides for it, as
// group_shared_files found them.
std::unordered_map<int, std::vector<int>> shared_by;

// The histories that lead to the same file as history (itself included).
std::vector<int> histories_of_file(int history)
{
	const file_history_struct& f = sim_info.files[history];
	if (!f.shares_file || f.same_file < 0) return {history};
	auto it = shared_by.find(f.same_file);
	if (it != shared_by.end()) {
		bool current = true;
		for (int h : it->second)
			current = current && h < static_cast<int>(sim_info.files.size()) && sim_info.files[h].same_file == f.same_file;
		if (current) return it->second;
	}
	std::vector<int> out;
	for (int h = 0; h < static_cast<int>(sim_info.files.size()); ++h)
		if (sim_info.files[h].same_file == f.same_file) out.push_back(h);
	return out;
}

// Some version of any history that leads to the same file as history has
// this digest: a copy of the release, not the user's.
bool release_copy(int history, const std::string& digest)
{
	for (int h : histories_of_file(history))
		if (known_digest(sim_info.files[h].versions, digest)) return true;
	return false;
}

// The histories whose names the disk may take for one, by history.
std::unordered_map<int, std::vector<int>> name_mates;

// What the scan found at e's place, as if v's path had led there.
void take_place_of(file_version_struct& v, const file_version_struct& e)
{
	v.local_checksum = e.local_checksum;
	v.local_error = e.local_error;
	v.local_seen = e.local_seen;
	v.local_size = e.local_size;
	v.local_mtime_ns = e.local_mtime_ns;
	v.local_ctime_ns = e.local_ctime_ns;
	v.local_dev = e.local_dev;
	v.local_inode = e.local_inode;
	v.local_racy = e.local_racy;
	v.local_read = e.local_read;
	v.local_looked_at = e.local_looked_at;
	v.local_path = e.local_path;
	v.local_entry = e.local_entry;
	v.local_found = e.local_found;
	v.local_link = e.local_link;
	v.local_taken = e.local_taken;
	v.is_current = v.local_checksum == v.checksum ? 1 : 0;
}

// An entry's spelling with case folded, for finding names alike but for
// case (an ASCII name, most of a release, takes the short way).
void fold_entry(const std::string& entry, std::string& out)
{
	for (unsigned char c : entry)
		if (c >= 0x80) {
			out = path_key(entry.substr(1), true);
			return;
		}
	out.assign(entry, 1);
	for (char& c : out)
		if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The histories that lead to one entry, in order; the entry is the first
// one's. A group of one, nearly all of a release, allocates nothing.
struct entry_group {
	const std::string* entry;
	int first;
	std::vector<int> more;
	int back() const { return more.empty() ? first : more.back(); }
	size_t size() const { return first < 0 ? 0 : 1 + more.size(); }
	template <class F>
	void each(F f) const
	{
		if (first < 0) return;
		f(first);
		for (int h : more) f(h);
	}
};

// Runs of keys alike, sorted (a release's names are mostly apart, so a
// sort beats a map that allocates a node a name): calls f with each run
// of more than one, first to last.
template <class F>
void each_run(std::vector<std::pair<size_t, int>>& keyed, F f)
{
	std::sort(keyed.begin(), keyed.end());
	for (size_t i = 0; i < keyed.size();) {
		size_t j = i + 1;
		while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
		if (j - i > 1) f(keyed.begin() + static_cast<long>(i), keyed.begin() + static_cast<long>(j));
		i = j;
	}
}

// The items of a run of equal hashes, split by what they stand for (a
// hash says nothing for sure): calls f with each set of two or more.
template <class Key, class F>
void each_alike(std::vector<std::pair<size_t, int>>::iterator from, std::vector<std::pair<size_t, int>>::iterator to,
	Key key, F f)
{
	std::vector<std::pair<std::string, int>> items;
	for (auto it = from; it != to; ++it) items.emplace_back(key(it->second), it->second);
	std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
	for (size_t i = 0; i < items.size();) {
		size_t j = i + 1;
		while (j < items.size() && items[j].first == items[i].first) ++j;
		if (j - i > 1) {
			std::vector<int> alike;
			for (size_t k = i; k < j; ++k) alike.push_back(items[k].second);
			f(alike);
		}
		i = j;
	}
}

// A string's hash, the standard library's.
size_t hash_of(const std::string& s) { return std::hash<std::string_view>()(s); }

// A file the release renames only by case keeps its spelling on disk,
// whether or not the disk tells case apart: a name the release installs
// that is not there takes the place of the one file of a name alike but
// for case that it no longer installs here. Never a file the release does
// not name, and never one it still installs under its own name.
void take_places_renamed_by_case(std::vector<entry_group>& groups, const std::vector<size_t>& folded,
	const std::vector<signed char>& fate)
{
	std::vector<std::pair<size_t, int>> keyed;
	keyed.reserve(groups.size());
	for (int g = 0; g < static_cast<int>(groups.size()); ++g) keyed.emplace_back(folded[g], g);
	std::string buffer;
	auto fold_of = [&](int g) {
		fold_entry(*groups[g].entry, buffer);
		return buffer;
	};
	each_run(keyed, [&](auto from, auto to) {
		each_alike(from, to, fold_of, [&](const std::vector<int>& alike) {
			int old_place = -1, renamed = -1, olds = 0, last = -1;
			for (int g : alike) {
				bool installs = false;
				groups[g].each([&](int h) { installs = installs || fate[h] == FATE_INSTALLED; });
				const char kind = (*groups[g].entry)[0];
				if (kind == '=' && !installs) {
					old_place = g;
					++olds;
				} else if (kind == '?' && installs && groups[g].back() > last) {
					renamed = g;
					last = groups[g].back();
				}
			}
			if (olds != 1 || renamed < 0) return;
			entry_group& into = groups[old_place];
			const file_version_struct& e = sim_info.files[into.first].versions.back();
			std::vector<int> all;
			into.each([&](int h) { all.push_back(h); });
			groups[renamed].each([&](int h) {
				take_place_of(sim_info.files[h].versions.back(), e);
				all.push_back(h);
			});
			std::sort(all.begin(), all.end());
			into.first = all.front();
			into.more.assign(all.begin() + 1, all.end());
			groups[renamed].first = -1;
			groups[renamed].more.clear();
		});
	});
}

// The user's answers for whole folders, from the plan's questions to the
// last write of the run.
std::set<std::string> act_folders, keep_folders;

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
	shared_by.clear();
	name_mates.clear();
	// A fresh install's folder is not there yet: its files need no look
	// each (a walk of the whole path for every file of a large release).
	int root_found = FILE_PATH_FOUND;
	const std::string root = install_path(std::string(), &root_found);
	missing_root = root_found == FILE_PATH_MISSING && !root.empty() && root.back() == '/' ? root : std::string();
	// "." adds nothing to the key, and the folder is the root's own.
	if (!missing_root.empty()) missing_entry = entry_key(missing_root + ".", FILE_PATH_MISSING);
	const int n = static_cast<int>(sim_info.files.size());
	std::vector<signed char> fate(n, FATE_UNTOUCHED);
	// The histories by entry, each group's entry its first history's
	// (which take_places_renamed_by_case leaves as it is).
	std::vector<entry_group> groups;
	std::vector<size_t> folded;
	groups.reserve(n);
	folded.reserve(n);
	{
		std::vector<std::pair<size_t, int>> keyed;
		keyed.reserve(n);
		for (int h = 0; h < n; ++h) {
			file_history_struct& f = sim_info.files[h];
			f.same_file = -1;
			f.shares_file = 0;
			if (f.versions.empty()) continue;
			fate[h] = static_cast<signed char>(history_fate(h));
			if (fate[h] == FATE_UNTOUCHED) continue;
			f.same_file = h;
			keyed.emplace_back(hash_of(entry_of(h)), h);
		}
		std::vector<int> group_of(n, -1);
		for (const auto& [hash, h] : keyed) group_of[h] = h;
		each_run(keyed, [&](auto from, auto to) {
			each_alike(from, to, [](int h) { return entry_of(h); }, [&](const std::vector<int>& alike) {
				for (int h : alike) group_of[h] = alike.front();
			});
		});
		std::vector<int> index(n, -1);
		std::string buffer;
		for (int h = 0; h < n; ++h) {
			const int lead = group_of[h];
			if (lead < 0) continue;
			if (index[lead] < 0) {
				index[lead] = static_cast<int>(groups.size());
				groups.push_back({&entry_of(h), h, {}});
				fold_entry(entry_of(h), buffer);
				folded.push_back(hash_of(buffer));
			} else {
				groups[index[lead]].more.push_back(h);
			}
		}
	}
	take_places_renamed_by_case(groups, folded, fate);
	auto installs = [&fate](int h) { return fate[h] == FATE_INSTALLED; };
	// A history whose path leads to the entry through no link to a folder,
	// and one whose name is the entry's own spelling.
	auto direct = [](int h) {
		const file_version_struct& v = sim_info.files[h].versions.back();
		return v.local_entry.size() > 1 && v.local_entry.compare(1, std::string::npos, v.local_path) == 0;
	};
	auto named_as_listed = [](int h) {
		const file_version_struct& v = sim_info.files[h].versions.back();
		return !v.local_path.empty() && v.local_path.substr(v.local_path.rfind('/') + 1) == v.path.substr(v.path.rfind('/') + 1);
	};
	for (const entry_group& group : groups) {
		if (group.size() < 2) continue;
		int decider = group.back(), placed_directly = -1, named = -1;
		group.each([&](int h) {
			if (!installs(h)) return;
			decider = h;
			if (direct(h)) placed_directly = h;
			if (direct(h) && named_as_listed(h)) named = h;
		});
		// Of the release's files that one entry takes, the one named as the
		// entry is.
		if (named >= 0)
			decider = named;
		else if (placed_directly >= 0)
			decider = placed_directly;
		const file_version_struct& placed = sim_info.files[decider].versions.back();
		group.each([&](int h) {
			file_history_struct& f = sim_info.files[h];
			const file_version_struct& v = f.versions.back();
			if (h != decider && installs(h) && v.checksum != placed.checksum) {
				// Two of the release's files with other bytes that the disk
				// takes for one (by a link to a folder, or names it folds
				// alike): only one of them can be there.
				plan_refuse(h, EEXIST, "it is one file with " + placed.path + " on this disk, which the release gives other bytes");
				return;
			}
			f.same_file = decider;
			f.shares_file = 1;
			shared_by[decider].push_back(h);
		});
	}
	// Files the release installs under names alike but for case, whose
	// entries only the disk can tell apart once one is there.
	std::vector<std::pair<size_t, int>> keyed;
	for (int g = 0; g < static_cast<int>(groups.size()); ++g)
		groups[g].each([&](int h) {
			if (sim_info.files[h].same_file == h && installs(h) && plan_refusal(h).empty()) keyed.emplace_back(folded[g], h);
		});
	std::string buffer;
	auto fold_of = [&](int h) {
		fold_entry(entry_of(h), buffer);
		return buffer;
	};
	each_run(keyed, [&](auto from, auto to) {
		each_alike(from, to, fold_of, [&](const std::vector<int>& alike) {
			for (int h : alike)
				for (int m : alike)
					if (m != h) name_mates[h].push_back(m);
		});
	});
	missing_root.clear();
}

const std::vector<int>& plan_name_mates(int history)
{
	static const std::vector<int> none;
	auto it = name_mates.find(history);
	return it == name_mates.end() ? none : it->second;
}

std::vector<std::string> release_digests(int history)
{
	std::vector<std::string> out;
	for (int h : histories_of_file(history))
		for (const file_version_struct& v : sim_info.files[h].versions)
			if (std::find(out.begin(), out.end(), v.checksum) == out.end()) out.push_back(v.checksum);
	return out;
}

int plan_ask_changed(const std::string& full, bool gone, const std::string& want, const std::string& have,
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

// ---------------------------------------------------------------------------
// Plan

namespace {
int plans_begun = 0;
// Why the last plan could not be made, and the file.
int plan_failed = 0;
std::string plan_failed_path;

int unreadable_alert(int code, const std::string& path)
{
	__MACIBM_alert(0, plan_unreadable_text(code, path), "", "", "", 1, "Installer-f/utils_plan", __LINE__);
	return 0;
}
}  // namespace

int plan_count() { return plans_begun; }

int plan_failure(std::string* path)
{
	if (path) *path = plan_failed_path;
	return plan_failed;
}

std::string plan_unreadable_text(int code, const std::string& path)
{
	return UTL_string_sub(UTL_translate_string("I could not read %1:file% to see whether it needs updating: "
											   "%2:error%.\n\nPlease close some other programs and try again.",
							  0),
		path, error_str(code));
}

int choose_files()
{
	++plans_begun;
	plan_failed = 0;
	plan_failed_path.clear();
	act_folders.clear();
	keep_folders.clear();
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
		// One that cannot be there fails, whatever is there now.
		if (!plan_refusal(h).empty()) {
			v.install = 1;
			v.is_current = 0;
			continue;
		}

		// A file the release drops here is gone, whatever the other
		// platforms' version holds.
		static const std::string dropped = "GONE";
		const bool gone = history_fate(h) == FATE_GONE;
		const std::string& want = gone ? dropped : v.checksum;
		const std::string& local = v.local_checksum;
		// A file that is there but cannot be read may hold anything.
		const bool unreadable = v.local_error != 0;
		if (scan_limit_error(v.local_error)) {
			// Unread for this process's own limits, not the user's doing:
			// neither asked about nor kept, and no plan is made without it.
			plan_failed = v.local_error;
			plan_failed_path = v.local_path.empty() ? install_path(v.path) : v.local_path;
			xer << "File: " << plan_failed_path << " cannot be read: " << error_str(plan_failed) << ".\n";
			job_ask([] { return unreadable_alert(plan_failed, plan_failed_path); }, 0);
			return 0;
		}
		const bool have = local != "NONE" || unreadable;
		if (have && local == want) continue;
		if (!have) {
			v.install = gone ? 0 : 1;
			continue;
		}
		bool act = true;
		// Behind a link lies what the link leads to, which stays: only
		// bytes no release has are the user's.
		const bool copy = release_copy(h, local) || (v.local_link && any_release_copy(local));
		if (unreadable || !copy) {
			// The user changed this file.
			const std::string full = v.local_path.empty() ? install_path(v.path) : v.local_path;
			if (unreadable) xer << "File: " << full << " cannot be read: " << error_str(v.local_error) << ".\n";
			if (unreadable && gone) {
				xer << "Keeping " << full << ": what it holds is unknown.\n";
				act = false;
			} else {
				const int answer = plan_ask_changed(full, gone, want, local);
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

namespace {
std::string asked_path;
}  // namespace

const std::string& select_alert_path() { return asked_path; }

namespace {

int ask_changed_here(const std::string& path, int gone)
{
	asked_path = path;
	struct done_asking {
		~done_asking() { asked_path.clear(); }
	} done;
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

}  // namespace

int select_alert(std::string path, int gone)
{
	// On the window's thread, whichever thread needs the answer; the
	// program ending first cancels.
	return job_ask([&] { return ask_changed_here(path, gone); }, 3);
}
