// What surrounds the transfer of files: the size totals, the folders an
// installation needs, the deletions, and the order of a run's first steps.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"

namespace {

// Full paths of files of the plan that cannot be made on their file
// system, or whose place something of the user's takes, with the reason.
struct refusal {
	int code = 0;  // the error the file would meet
	std::string why;
};
std::map<std::string, refusal> refused;

// The deletions of the run under way: those handed out and not yet done,
// and the folders the done ones held.
struct deletion_run {
	bool begun = false;
	std::vector<int> under_way;
	std::set<std::string> folders;
};
deletion_run deletions;
std::vector<deletion_not_done> not_deleted;

// Which of prepare_run's steps comes next: 0 the checks, 1 the deletions,
// 2 the folders they made room for, 3 done.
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
// is there, under a name no other entry has, and removed again (one a
// killed run left goes with the stale files). 0 or the error.
int can_make_folder_in(const std::string& folder)
{
	for (int tries = 0; tries < 100; ++tries) {
		const std::string probe = folder + FILE_beside_name();
		if (mkdir(probe.c_str(), 0755) != 0) {
			if (errno == EEXIST) continue;
			return errno;
		}
		if (rmdir(probe.c_str()) != 0) xer << "Cannot remove " << probe << ": " << error_str(errno) << ".\n";
		return 0;
	}
	return EEXIST;
}

// The canonical paths of the files the plan deletes.
std::set<std::string> files_to_delete()
{
	std::set<std::string> out;
	for (const file_history_struct& f : sim_info.files) {
		if (f.versions.empty()) continue;
		const file_version_struct& v = f.versions.back();
		if (!v.remove || !manifest_path_safe(v.path)) continue;
		char* real = realpath((v.local_path.empty() ? install_path(v.path) : v.local_path).c_str(), nullptr);
		if (real) out.insert(real);
		free(real);
	}
	return out;
}

// Whether a folder lists nothing but hidden entries (which keep it from
// being removed all the same).
bool lists_nothing(const std::string& folder)
{
	DIR* d = opendir(folder.c_str());
	if (!d) return false;
	bool empty = true;
	while (dirent* e = readdir(d))
		if (e->d_name[0] != '.') {
			empty = false;
			break;
		}
	closedir(d);
	return empty;
}

// Makes one folder; 0 when it is there now (made, appended to made, or
// there before), else the error.
int make_one(const std::string& folder, std::vector<std::string>* made)
{
	int r = make_folder(folder);
	if (r == 0 && made) made->push_back(folder.empty() || folder.back() == '/' ? folder : folder + "/");
	return show_make_dir_err(r) ? r : 0;
}

// The installation folder and those above it; fresh: it must be new.
int make_root(std::vector<std::string>* made, bool fresh)
{
	const std::string root = dest_dir_path.substr(0, dest_dir_path.empty() ? 0 : dest_dir_path.size() - 1);
	const size_t first = root.find('/');
	if (first != std::string::npos)
		for (size_t p = root.find('/', first + 1); p != std::string::npos; p = root.find('/', p + 1)) {
			const std::string folder = root.substr(0, p);
			if (int r = make_one(folder, made)) {
				make_dir_error(folder, r);
				return r;
			}
		}
	if (!fresh) {
		int r = make_one(root, made);
		if (r) make_dir_error(root, r);
		return r;
	}
	// A new installation's folder is this install's own: one that
	// appeared since it was picked belongs to someone else.
	const int r = make_folder(root);
	if (r == EEXIST) {
		xer << "The folder " << root << " appeared before the install could make it: nothing is installed.\n";
		return r;
	}
	if (r == 0 && made) made->push_back(root + "/");
	if (show_make_dir_err(r)) make_dir_error(root, r);
	return show_make_dir_err(r) ? r : 0;
}

// Whether a relative path names something longer than this file system
// takes (a component, or the whole).
bool name_too_long(const std::string& rel, long name_max)
{
	if (dest_dir_path.size() + rel.size() >= PATH_MAX) return true;
	size_t start = 0;
	for (;;) {
		const size_t slash = rel.find('/', start);
		const size_t end = slash == std::string::npos ? rel.size() : slash;
		if (static_cast<long>(end - start) > name_max) return true;
		if (slash == std::string::npos) return false;
		start = slash + 1;
	}
}

void refuse_all(const std::vector<int>& files, int code, const std::string& why)
{
	for (int h : files) plan_refuse(h, code, why);
}

// The folders the plan's files to install need (relative, ancestors
// included), each with the files under it. A name too long for the file
// system fails its own file (refused unless before the deletions).
std::map<std::string, std::vector<int>> plan_folders(bool refuse_long)
{
	std::string root = dest_dir_path.substr(0, dest_dir_path.empty() ? 0 : dest_dir_path.size() - 1);
	long name_max = pathconf(root.c_str(), _PC_NAME_MAX);
	if (name_max <= 0) name_max = NAME_MAX;
	std::map<std::string, std::vector<int>> folders;
	std::string_view last_in;
	std::vector<std::vector<int>*> chain;
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		if (sim_info.files[h].versions.empty()) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.install || history_fate(h) != FATE_INSTALLED || !plan_refusal(h).empty()) continue;
		// Its folders are there: the scan found the file (which may be one
		// the release renamed only by case, in folders spelled otherwise).
		if (v.local_found == FILE_PATH_FOUND) continue;
		if (name_too_long(v.path, name_max)) {
			if (refuse_long) {
				plan_refuse(h, ENAMETOOLONG, error_str(ENAMETOOLONG));
				xer << "Not installing " << v.path << ": " << error_str(ENAMETOOLONG) << ".\n";
			}
			continue;
		}
		// Files of one folder mostly come one after another: their folders'
		// lists are the last file's.
		const std::string_view in = std::string_view(v.path).substr(0, v.path.rfind('/') + 1);
		if (in != last_in || in.empty()) {
			last_in = in;
			chain.clear();
			for (std::string folder = v.path;;) {
				const size_t slash = folder.rfind('/');
				if (slash == std::string::npos) break;
				folder.resize(slash);
				if (folder.empty()) break;
				chain.push_back(&folders[folder]);
			}
		}
		for (std::vector<int>* files : chain) files->push_back(h);
	}
	return folders;
}

// Whether what stands where a folder of the plan goes is a file this run
// deletes, and a folder could then be made there: 0, or the error (after
// the user was told), which stops the run before anything is deleted.
struct deletion_check {
	bool known = false;
	std::set<std::string> doomed;   // canonical paths of the files to delete
	std::set<std::string> checked;  // folders already tried
	int check(const std::string& blocker)
	{
		if (!known) {
			doomed = files_to_delete();
			known = true;
		}
		char* real = realpath(blocker.c_str(), nullptr);
		const bool deleted = real && doomed.count(real);
		free(real);
		const std::string in = folder_of_path(blocker);
		if (!deleted || !checked.insert(in).second) return 0;
		const int e = can_make_folder_in(in);
		if (e) make_dir_error(blocker, e);
		return e;
	}
};

// Makes one folder of the plan (relative). Something of the user's in its
// way fails only its files; other errors stop the run (0 after the
// deletions, when they fail its files instead). 0 or the error that stops.
int make_plan_folder(const std::string& folder, const std::vector<int>& files, int stage,
	std::vector<std::string>* made, deletion_check& deletions_first)
{
	const bool before = stage == MAKE_DIRS_BEFORE_DELETIONS, after = stage == MAKE_DIRS_AFTER_DELETIONS;
	const std::string full = install_path(folder);
	std::string why;
	if (!links_allowed(full + "/", &why)) {
		refuse_all(files, EACCES, why);
		xer << "Cannot make " << full << ": " << why << ".\n";
		return 0;
	}
	int r = make_one(full, made);
	if (r == 0 && !dir_exists(full)) r = ENOTDIR;
	std::string blocker;
	if (r == ENOTDIR || r == ENOENT || r == ELOOP) {
		blocker = blocker_of(full);
		if (!blocker.empty()) r = ENOTDIR;
	}
	// A file this run deletes frees its place: whether a folder can be
	// made there is asked of the folder it lies in now. Anything else in
	// the way fails only its files, later.
	if (before && r == ENOTDIR) return deletions_first.check(blocker);
	if (before && r == ENAMETOOLONG) return 0;
	if (r == ENAMETOOLONG || r == ENOTDIR) {
		const std::string rel = blocker.size() > dest_dir_path.size() ? blocker.substr(dest_dir_path.size()) : folder;
		refuse_all(files, r, r == ENOTDIR ? in_the_way(blocker, rel) : error_str(r));
		xer << "Cannot make " << full << ": " << error_str(r) << ".\n";
		return 0;
	}
	if (r && after) {
		// Files were deleted already: the run goes on without these.
		refuse_all(files, r, error_str(r));
		xer << "Cannot make " << full << ": " << error_str(r) << ".\n";
		return 0;
	}
	if (r) make_dir_error(full, r);
	return r;
}

// Files whose place the scan found taken by something of the user's (a
// folder, or a link to one or to nothing) that is still there once the
// deletions are done: failed now, so they are never fetched. The look
// right before a write finds any other.
void refuse_taken_places()
{
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		if (sim_info.files[h].versions.empty()) continue;
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (!v.install || !v.local_taken || !plan_refusal(h).empty() || !manifest_path_safe(v.path)) continue;
		int code = 0;
		const std::string what = place_taken_by(install_path(v.path), &code);
		if (what.empty()) continue;
		plan_refuse(h, code, what + " is in its place");
		xer << "Not installing " << v.path << ": " << what << " is in its place.\n";
	}
}

// The folders of the run's deletions, and of every file the release drops
// here (deleted by an earlier run that was stopped before it tidied up).
std::set<std::string> folders_of_deletions()
{
	std::set<std::string> out = deletions.folders;
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		const auto& versions = sim_info.files[h].versions;
		if (versions.empty() || !manifest_path_safe(versions.back().path)) continue;
		if (history_fate(h) == FATE_GONE) collect_folders(dest_dir_path + versions.back().path, out);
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
	place_stop();
	refused.clear();
	deletions = deletion_run();
	not_deleted.clear();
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
	for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
		if (!kept.empty() && kept.count(path_key(*it, true))) continue;
		if (!inside_without_links(*it)) continue;
		if (!lists_nothing(*it)) continue;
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

namespace {
int make_dir_alert(const std::string& path, int error)
{
	__MACIBM_alert(0,
		UTL_translate_string("I am unable to install or update Aviarix. An error occurred while creating new folders. "
							 "Make sure you are installing to a directory that you have access to!",
			0),
		UTL_translate_string("Error: ", 0) + error_str(error),
		UTL_translate_string("Install Location: ", 0) + dest_dir_path,
		UTL_translate_string("Install Path:", 0) + path, 1, "Installer-f/utils", 180);
	return 0;
}
}  // namespace

void make_dir_error(std::string path, int error)
{
	job_ask([&] { return make_dir_alert(path, error); }, 0);
}

int make_dirs(std::vector<std::string>* made, bool fresh, int stage)
{
	if (stage != MAKE_DIRS_AFTER_DELETIONS)
		if (int r = make_root(made, fresh)) return r;
	deletion_check deletions_first;
	for (const auto& [folder, files] : plan_folders(stage != MAKE_DIRS_BEFORE_DELETIONS))
		if (int r = make_plan_folder(folder, files, stage, made, deletions_first)) return r;
	if (stage != MAKE_DIRS_BEFORE_DELETIONS) refuse_taken_places();
	for (const std::string& folder : installation_standard_folders()) {
		const std::string full = dest_dir_path + folder;
		// Told once, before anything is deleted.
		if (int r = make_one(full, made); r && stage != MAKE_DIRS_AFTER_DELETIONS) make_dir_error(full, r);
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
		not_deleted.clear();
		const int n = static_cast<int>(sim_info.files.size());
		for (int h = 0; h < n; ++h) {
			if (sim_info.files[h].versions.empty()) continue;
			const file_version_struct& v = sim_info.files[h].versions.back();
			if (!v.remove || !manifest_path_safe(v.path)) continue;
			place_begin(h, PLACE_DELETE);
			deletions.under_way.push_back(h);
		}
	}
	std::vector<int> still;
	for (int h : deletions.under_way) {
		file_version_struct& v = sim_info.files[h].versions.back();
		place_outcome out;
		const int verdict = place_collect(h, out);
		if (verdict == WRITE_WAIT) {
			still.push_back(h);
			continue;
		}
		if (verdict == WRITE_KEEP) v.remove = 0;
		if (verdict == WRITE_FAILED) {
			// Not read, so not known to be ours: it stays, and the run
			// cannot say it carried the plan out.
			const std::string why = "it cannot be read here: " + error_str(out.code);
			xer << "Not deleted: " << v.path << " (" << why << ").\n";
			not_deleted.push_back({v.path, why});
			continue;
		}
		if (verdict != WRITE_GO) continue;
		stg.file_action = 0;
		if (stg.log_actions) xer << words << out.path << ", with result=" << out.code << ".\n";
		collect_folders(dest_dir_path + v.path, deletions.folders);
		v.is_current = 0;
		v.local_checksum = "NONE";
	}
	deletions.under_way.swap(still);
	if (!deletions.under_way.empty()) return 0;
	const std::set<std::string> keep = installation_folders();
	remove_empty_folders(folders_of_deletions(), &keep);
	deletions = deletion_run();
	return 1;
}

std::vector<deletion_not_done> deletions_not_done_take()
{
	std::vector<deletion_not_done> taken;
	taken.swap(not_deleted);
	return taken;
}

int prepare_run(int first, const char* delete_words)
{
	if (first) {
		prepare_step = 0;
		deletions = deletion_run();
		not_deleted.clear();
	}
	// One step a turn: each goes over the whole plan.
	if (prepare_step == 0) {
		if (!download_temp_folder_ready()) return -1;
		if (make_dirs(nullptr, false, MAKE_DIRS_BEFORE_DELETIONS) != 0) return -1;
		prepare_step = 1;
		return 0;
	}
	if (prepare_step == 1) {
		if (!delete_files(delete_words)) return 0;
		prepare_step = 2;
		return 0;
	}
	if (prepare_step == 2) {
		make_dirs(nullptr, false, MAKE_DIRS_AFTER_DELETIONS);
		prepare_step = 3;
	}
	return 1;
}
