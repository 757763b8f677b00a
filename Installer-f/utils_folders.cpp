// What surrounds the transfer of files: the size totals, the folders an
// installation needs, the deletions, and the order of a run's first steps.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"

std::set<std::string> deleted_files;

namespace {

// Full paths of files of the plan that cannot be made on their file
// system, or whose place something of the user's takes, with the reason.
struct refusal {
	int code = 0;  // the error the file would meet
	std::string why;
};
std::map<std::string, refusal> refused;

// The deletions of the run under way: those that wait for a second look,
// and the folders the done ones held.
struct deletion_run {
	bool begun = false;
	std::vector<int> waiting;
	std::set<std::string> folders;
};
deletion_run deletions;

// Which of prepare_run's steps comes next: 0 the checks, 1 the deletions,
// 2 done.
int prepare_step = 0;

// Something is on disk: the scan found a file (a digest, or with an
// existence-only scan a copy of the word).
bool present(const file_version_struct& v)
{
	return v.is_current || (!v.local_checksum.empty() && v.local_checksum != "NONE");
}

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

// The first folder on the way from the installation folder to full (a
// folder's full path, no trailing '/') that is there but no folder, or
// empty when nothing stands in the way.
std::string blocker_of(const std::string& full)
{
	size_t slash = full.find('/', dest_dir_path.size());
	for (;;) {
		const std::string at = slash == std::string::npos ? full : full.substr(0, slash);
		struct stat st;
		if (lstat(at.c_str(), &st) != 0) return std::string();
		if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return at;
		if (slash == std::string::npos) return std::string();
		slash = full.find('/', slash + 1);
	}
}

// What stands in a folder's way, in the user's words.
std::string in_the_way(const std::string& blocker, const std::string& folder)
{
	struct stat st;
	if (lstat(blocker.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
		return stat(blocker.c_str(), &st) == 0 ? "a link to a file is in the way of the folder " + folder
												: "the folder " + folder + " is a link to a place that is not there";
	return "a file is in the way of the folder " + folder;
}

// Whether a folder could be made in folder now: one is made beside what
// is there and removed again. 0 or the error.
int can_make_folder_in(const std::string& folder)
{
	const std::string probe = folder + FILE_beside_name();
	if (mkdir(probe.c_str(), 0755) != 0) return errno;
	rmdir(probe.c_str());
	return 0;
}

// The canonical paths of the files the plan deletes.
std::set<std::string> files_to_delete()
{
	std::set<std::string> out;
	for (const file_history_struct& f : sim_info.files) {
		if (f.versions.empty() || !f.versions.back().remove || !manifest_path_safe(f.versions.back().path)) continue;
		char* real = realpath(install_path(f.versions.back().path).c_str(), nullptr);
		if (real) out.insert(real);
		free(real);
	}
	return out;
}

}  // namespace

void plan_refuse(int history, int code, const std::string& why)
{
	const std::string full = dest_dir_path + sim_info.files[history].versions.back().path;
	if (!refused.count(full)) refused[full] = {code, "cannot be made here: " + why};
}

void plan_run_reset()
{
	refused.clear();
	deletions = deletion_run();
	prepare_step = 0;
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

void collect_folders(const std::string& file, std::set<std::string>& into)
{
	std::string folder = folder_of_path(file);
	while (folder.size() > dest_dir_path.size()) {
		into.insert(folder);
		folder = folder_of_path(folder);
	}
}

void remove_empty_folders(const std::set<std::string>& folders, const std::set<std::string>* keep)
{
	std::set<std::string> kept;
	if (keep)
		for (const std::string& f : *keep) kept.insert(path_key(f, true));
	std::vector<std::string> names;
	std::vector<int> kinds;
	for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
		if (!kept.empty() && kept.count(path_key(*it, true))) continue;
		if (!inside_without_links(*it)) continue;
		if (opensave_getitems(*it, 0, names, kinds) != 0) continue;
		int r = delete_file(*it);
		if (stg.log_actions) xer << "cleanup: DELETING  file " << *it << ", with result=" << r << ".\n";
	}
}

std::set<std::string> installation_folders()
{
	std::set<std::string> keep;
	for (const file_history_struct& f : sim_info.files) {
		if (f.versions.empty()) continue;
		const file_version_struct& v = f.versions.back();
		if (v.install && manifest_path_safe(v.path)) collect_folders(dest_dir_path + v.path, keep);
	}
	for (const std::string& folder : installation_standard_folders())
		collect_folders(dest_dir_path + folder + (folder.back() == '/' ? "x" : "/x"), keep);
	return keep;
}

// ---------------------------------------------------------------------------
// Sizes

void recalc_disk_sizes()
{
	stg.kb_to_download = 0;
	stg.kb_to_install = 0;
	stg.files_to_fetch = 0;
	stg.files_to_delete = 0;
	group_shared_files();
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		// A file that several histories lead to counts once.
		if (sim_info.files[h].same_file != h) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		const int fate = history_fate(h);
		if (fate == FATE_INSTALLED && !v.is_current) {
			stg.files_to_fetch += 1;
			stg.kb_to_download += v.download_kb;
			stg.kb_to_install += v.installed_kb;
		}
		if (fate == FATE_GONE && present(v)) stg.files_to_delete += 1;
	}
}

// ---------------------------------------------------------------------------
// Folders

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

int make_dirs(std::vector<std::string>* made, bool fresh, int stage)
{
	const bool before = stage == MAKE_DIRS_BEFORE_DELETIONS, after = stage == MAKE_DIRS_AFTER_DELETIONS;
	if (!before) refused.clear();
	auto make = [made](const std::string& folder) {
		int r = make_folder(folder);
		if (r == 0 && made) made->push_back(folder.empty() || folder.back() == '/' ? folder : folder + "/");
		return show_make_dir_err(r) ? r : 0;
	};

	std::string root = dest_dir_path.substr(0, dest_dir_path.empty() ? 0 : dest_dir_path.size() - 1);
	if (!after) {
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
	auto refuse = [](const std::vector<int>& files, int code, const std::string& why) {
		for (int h : files) plan_refuse(h, code, why);
	};

	std::map<std::string, std::vector<int>> folders;
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		if (sim_info.files[h].versions.empty()) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.install || history_fate(h) != FATE_INSTALLED) continue;
		if (too_long(v.path)) {
			if (!before) {
				refuse({h}, ENAMETOOLONG, error_str(ENAMETOOLONG));
				xer << "Not installing " << v.path << ": " << error_str(ENAMETOOLONG) << ".\n";
			}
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
	std::set<std::string> doomed, checked;
	bool doomed_known = false;
	for (const auto& [folder, files] : folders) {
		std::string full = dest_dir_path + folder;
		int r = make(full);
		std::string blocker;
		if (r == 0 && !dir_exists(full)) r = ENOTDIR;
		if (r == ENOTDIR || r == ENOENT || r == ELOOP) {
			set_path_to_full(full);
			blocker = blocker_of(full);
			if (!blocker.empty()) r = ENOTDIR;
		}
		if (before && r == ENOTDIR) {
			// A file this run deletes frees its place: whether a folder
			// can be made there is asked of the folder it lies in now.
			// Anything else in the way fails only its files, later.
			if (!doomed_known) {
				doomed = files_to_delete();
				doomed_known = true;
			}
			char* real = realpath(blocker.c_str(), nullptr);
			const bool deleted = real && doomed.count(real);
			free(real);
			const std::string in = folder_of_path(blocker);
			if (deleted && checked.insert(in).second) {
				if (int e = can_make_folder_in(in)) {
					make_dir_error(blocker, e);
					return e;
				}
			}
			continue;
		}
		if (before && r == ENAMETOOLONG) continue;
		// Something of the user's where the folder goes (or above it)
		// blocks the files of that folder only.
		if (r == ENAMETOOLONG || r == ENOTDIR) {
			const std::string rel = blocker.size() > dest_dir_path.size() ? blocker.substr(dest_dir_path.size()) : folder;
			refuse(files, r, r == ENOTDIR ? in_the_way(blocker, rel) : error_str(r));
			xer << "Cannot make " << full << ": " << error_str(r) << ".\n";
			continue;
		}
		if (r) {
			if (after) {
				// Files were deleted already: the run goes on without these.
				refuse(files, r, error_str(r));
				xer << "Cannot make " << full << ": " << error_str(r) << ".\n";
				continue;
			}
			make_dir_error(full, r);
			return r;
		}
	}
	if (!before) {
		// A folder where a file goes, the user's link to one, or a link to
		// what is not there: that file fails alone.
		for (int h = 0; h < n; ++h) {
			if (sim_info.files[h].versions.empty()) continue;
			const file_version_struct& v = sim_info.files[h].versions.back();
			if (!v.install || history_fate(h) != FATE_INSTALLED || !plan_refusal(h).empty()) continue;
			const std::string full = install_path(v.path);
			struct stat st;
			if (lstat(full.c_str(), &st) != 0) continue;
			std::string what;
			int code = EISDIR;
			if (S_ISDIR(st.st_mode)) {
				what = "a folder";
			} else if (S_ISLNK(st.st_mode)) {
				if (stat(full.c_str(), &st) != 0) {
					what = "a link to a place that is not there";
					code = ENOENT;
				} else if (S_ISDIR(st.st_mode)) {
					what = "a link to a folder";
				}
			}
			if (what.empty()) continue;
			refuse({h}, code, what + " is in its place");
			xer << "Not installing " << v.path << ": " << what << " is in its place.\n";
		}
	}

	for (const std::string& folder : installation_standard_folders()) {
		const std::string full = dest_dir_path + folder;
		// Told once, before anything is deleted.
		if (int r = make(full); r && !after) make_dir_error(full, r);
	}
	return 0;
}

// ---------------------------------------------------------------------------
// Deletions

int delete_files(const char* words)
{
	if (!deletions.begun) {
		deletions = deletion_run();
		deletions.begun = true;
		const int n = static_cast<int>(sim_info.files.size());
		for (int h = 0; h < n; ++h)
			if (!sim_info.files[h].versions.empty() && sim_info.files[h].versions.back().remove)
				deletions.waiting.push_back(h);
	}
	const double now = download_time();
	std::vector<int> still;
	for (int h : deletions.waiting) {
		file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.remove || !manifest_path_safe(v.path)) continue;
		if (confirm_due(h) > now) {
			still.push_back(h);
			continue;
		}
		// The file looked at is the file unlinked: a link is removed as a
		// link, never what it leads to.
		const std::string full = install_path(v.path);
		const int verdict = confirm_before_write(h, full);
		if (verdict == WRITE_WAIT) {
			still.push_back(h);
			continue;
		}
		if (verdict != WRITE_GO) continue;
		stg.file_action = 0;
		int r = unlink(full.c_str()) == 0 ? 0 : errno;
		if (stg.log_actions) xer << words << full << ", with result=" << r << ".\n";
		collect_folders(dest_dir_path + v.path, deletions.folders);
		v.is_current = 0;
		v.local_checksum = "NONE";
	}
	deletions.waiting.swap(still);
	if (!deletions.waiting.empty()) return 0;
	const std::set<std::string> keep = installation_folders();
	remove_empty_folders(deletions.folders, &keep);
	deletions = deletion_run();
	return 1;
}

int prepare_run(int first, const char* delete_words)
{
	if (first) {
		prepare_step = 0;
		deletions = deletion_run();
	}
	if (prepare_step == 0) {
		if (!download_temp_folder_ready()) return -1;
		if (make_dirs(nullptr, false, MAKE_DIRS_BEFORE_DELETIONS) != 0) return -1;
		prepare_step = 1;
	}
	if (prepare_step == 1) {
		if (!delete_files(delete_words)) return 0;
		make_dirs(nullptr, false, MAKE_DIRS_AFTER_DELETIONS);
		prepare_step = 2;
	}
	return 1;
}
