#include "Installer-f/utils_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/Files/FILE_utf.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/objects/xtim.h"

namespace {

// The running scan's workers; null while no scan runs.
UTL_worker_threads* checksum_workers = nullptr;

constexpr int kBatch = 10;

}  // namespace

std::string install_path(const std::string& path, int* found)
{
	std::string full = dest_dir_path + path;
	const int how = FILE_resolve_path(full);
	if (found) *found = how;
	return full;
}

bool links_allowed(const std::string& full, std::string* why, bool leaf)
{
	if (geteuid() != 0) return true;
	std::string root = dest_dir_path;
	set_path_to_full(root);
	if (root.empty() || full.compare(0, root.size(), root) != 0) return true;
	for (size_t end = full.find('/', root.size());; end = full.find('/', end + 1)) {
		if (end == std::string::npos && !leaf) return true;
		const std::string at = full.substr(0, end);
		struct stat link, holder;
		if (lstat(at.c_str(), &link) != 0) return true;  // nothing further is there
		if (S_ISLNK(link.st_mode) && link.st_uid != 0 &&
			!(stat(folder_of_path(at).c_str(), &holder) == 0 && holder.st_uid == link.st_uid)) {
			if (why)
				*why = (end == std::string::npos ? "the file " : "the folder ") + at.substr(root.size()) +
					" is a link that another user owns";
			return false;
		}
		if (end == std::string::npos) return true;
	}
}

std::string entry_key(const std::string& full, int found, bool* straight)
{
	// The real name of the folder: the scan asks for many files of one.
	thread_local std::string last_folder, last_real;
	thread_local std::pair<dev_t, ino_t> last_id;
	std::string folder = folder_of_path(full);
	struct stat st = {};
	while (folder.size() > 1 && !(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) folder = folder_of_path(folder);
	if (folder != last_folder || last_id != std::make_pair(st.st_dev, st.st_ino)) {
		char* real = realpath(folder.c_str(), nullptr);
		last_real = real ? std::string(real) : folder;
		free(real);
		last_folder = folder;
		last_id = {st.st_dev, st.st_ino};
		if (last_real.empty() || last_real.back() != '/') last_real += '/';
	}
	const std::string rest = full.substr(folder.size());
	if (straight) *straight = last_real == folder;
	if (found == FILE_PATH_FOUND && rest.find('/') == std::string::npos) return "=" + last_real + rest;
	return "?" + last_real + path_key(rest, false);
}

std::string place_taken_by(const std::string& full, int* code)
{
	struct stat st;
	if (lstat(full.c_str(), &st) != 0) return std::string();
	const bool link = S_ISLNK(st.st_mode);
	if (link && stat(full.c_str(), &st) != 0) {
		*code = ENOENT;
		return "a link to a place that is not there";
	}
	if (!S_ISDIR(st.st_mode)) return std::string();
	*code = EISDIR;
	return link ? "a link to a folder" : "a folder";
}

std::string folder_of_path(const std::string& path)
{
	if (path.size() < 2) return std::string();
	size_t slash = path.rfind('/', path.size() - 2);
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string path_key(const std::string& path, bool fold)
{
	std::string out;
	out.reserve(path.size());
	size_t start = 0;
	for (;;) {
		size_t slash = path.find('/', start);
		size_t end = slash == std::string::npos ? path.size() : slash;
		if (end > start && !(end - start == 1 && path[start] == '.')) {
			if (!out.empty()) out += '/';
			if (fold)
				out += FILE_fold_case(path.substr(start, end - start));
			else
				out.append(path, start, end - start);
		}
		if (slash == std::string::npos) return out;
		start = slash + 1;
	}
}

long long scan_clock_ns() { return download_wall_ns(); }

long long scan_ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool changed_shortly_before(const struct stat& st, long long looked_ns)
{
	return scan_ns_of(st.st_ctim) + SCAN_RACY_SECONDS * 1000000000LL >= looked_ns;
}

void scan_record(file_version_struct& v, const struct stat& st, long long looked_ns, bool read)
{
	v.local_seen = 2;
	v.local_read = read ? 1 : 0;
	v.local_size = st.st_size;
	v.local_mtime_ns = scan_ns_of(st.st_mtim);
	v.local_ctime_ns = scan_ns_of(st.st_ctim);
	v.local_dev = st.st_dev;
	v.local_inode = st.st_ino;
	v.local_racy = changed_shortly_before(st, looked_ns) ? 1 : 0;
}

bool same_status(const struct stat& a, const struct stat& b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
		scan_ns_of(a.st_mtim) == scan_ns_of(b.st_mtim);
}

bool scan_unchanged(const file_version_struct& v, const struct stat& st)
{
	return v.local_seen == 2 && !v.local_racy && static_cast<unsigned long long>(st.st_dev) == v.local_dev &&
		static_cast<unsigned long long>(st.st_ino) == v.local_inode && st.st_size == v.local_size &&
		scan_ns_of(st.st_mtim) == v.local_mtime_ns && scan_ns_of(st.st_ctim) == v.local_ctime_ns;
}

int scan_read_error(const std::string& path)
{
	// Through the opener of regular files: a device or FIFO is never opened.
	int fd = FILE_open_regular(path);
	if (fd < 0) return -fd;
	close(fd);
	return EIO;
}

checksum_task::checksum_task(int first, int last, int exists_only, long long looked_ns)
	: first(first), last(last), exists_only(exists_only), looked_ns(looked_ns)
{
}

namespace {

// The run fields of a look that found nothing yet at full (found as
// FILE_resolve_path said; key, its entry).
void seen_nothing(file_version_struct& v, std::string full, int found, std::string key)
{
	v.local_path = std::move(full);
	v.local_found = found;
	v.local_entry = std::move(key);
	v.local_checksum = "NONE";
	v.local_error = 0;
	v.local_read = 0;
	v.local_link = 0;
	v.local_taken = 0;
	v.local_seen = 1;
}

// What is at the place of one version, into its run fields.
void look_at(file_version_struct& v, bool exists_only, long long looked_ns)
{
	int found = FILE_PATH_MISSING;
	// The very file a later write or deletion resolves to.
	const std::string full = install_path(v.path, &found);
	bool straight = false;  // no link on the way to its folder
	seen_nothing(v, full, found, entry_key(full, found, &straight));
	if (found != FILE_PATH_FOUND) return;
	struct stat st;
	if (lstat(full.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) {
		v.local_link = S_ISLNK(st.st_mode) ? 1 : 0;
		place_taken_by(full, &v.local_taken);
	}
	// An entry of unknown name, or one behind a link that may not be
	// followed, is not this file: never read, never deleted for it.
	if ((!straight || v.local_link) && !links_allowed(full, nullptr, true)) return;
	// What is there before it is read: a write later compares with it.
	// The digest's own open gives it, with no second look-up.
	st.st_ino = 0;
	const int digest_result = exists_only ? 0 : calc_resolved_file_md5(full, v.local_checksum, &st);
	const bool there = st.st_ino != 0 || (stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
	if (!there) return;
	scan_record(v, st, looked_ns, !exists_only && digest_result == 0);
	if (exists_only)
		v.local_checksum = v.checksum;
	else if (digest_result != 0)
		v.local_error = scan_read_error(full);
}

}  // namespace

void checksum_task::do_it()
{
	for (int i = first; i < last; ++i) {
		std::vector<file_version_struct>& versions = sim_info.files[i].versions;
		if (versions.empty()) continue;
		// Files this platform no longer gets are looked at too: they go.
		if (history_fate(i) == FATE_UNTOUCHED) continue;
		file_version_struct& v = versions.back();
		look_at(v, exists_only != 0, looked_ns);
		v.is_current = v.local_checksum == v.checksum ? 1 : 0;
		// Once the read is done: a second read a window later then begins
		// a window after the first began.
		v.local_looked_at = download_time();
	}
}

int checksum_task::task_error(std::string& message)
{
	message.clear();
	return 0;
}

namespace {

// The scan under way: each worker takes the next batch as soon as it is
// done with one, so the window's turns never hold it up.
struct scan_state {
	std::atomic<int> next_batch{0};
	std::atomic<int> batches_done{0};
	std::atomic<bool> stop{false};
	int files = 0;
	int batches = 0;
	int exists_only = 0;
};
scan_state scan;

class scan_runner : public UTL_work_task {
public:
	void do_it() override
	{
		while (!scan.stop) {
			const int b = scan.next_batch++;
			if (b >= scan.batches) return;
			const int first = b * kBatch;
			checksum_task batch(first, std::min(scan.files, first + kBatch), scan.exists_only, scan_clock_ns());
			batch.do_it();
			++scan.batches_done;
		}
	}
};

}  // namespace

int checksum_directory(int& cursor, int exists_only, float& progress)
{
	// With no installation folder every file is missing. Not while workers
	// still write the run fields of a scan under way.
	if (!checksum_workers && !dir_exists(dest_dir_path)) {
		for (file_history_struct& h : sim_info.files) {
			if (h.versions.empty()) continue;
			file_version_struct& v = h.versions.back();
			std::string full = dest_dir_path + v.path;
			std::string key = "?" + path_key(full, false);
			seen_nothing(v, std::move(full), FILE_PATH_MISSING, std::move(key));
			v.is_current = v.checksum == "NONE" ? 1 : 0;
		}
		return 1;
	}

	const int n = static_cast<int>(sim_info.files.size());
	if (!checksum_workers) {
		const int threads = std::max(1, UTL_count_processors());
		scan.next_batch = 0;
		scan.batches_done = 0;
		scan.stop = false;
		scan.files = n;
		scan.batches = (n + kBatch - 1) / kBatch;
		scan.exists_only = exists_only;
		checksum_workers = new UTL_worker_threads(threads, threads);
		for (int k = 0; k < std::min(threads, scan.batches); ++k) checksum_workers->enqueue_task(new scan_runner);
		xer << " Start of MD5 at " << xtim_class::time_sec() << "\n";
	}

	cursor = std::min(n, scan.next_batch.load() * kBatch);
	progress = n ? static_cast<float>(cursor) / static_cast<float>(n) : 0.0f;
	while (UTL_work_task* done = checksum_workers->check_retired_tasks()) delete done;

	if (checksum_workers->count_total_tasks() == 0) {
		delete checksum_workers;
		checksum_workers = nullptr;
		cursor = n;
		progress = n ? 1.0f : 0.0f;
		xer << " End of MD5 at " << xtim_class::time_sec() << "\n";
		return 1;
	}
	// The figures move on: keep the turns coming.
	WIN_frame_lively();
	return 0;
}

int checksum_directory_kill()
{
	if (!checksum_workers) return 1;
	scan.stop = true;
	while (checksum_workers->count_total_tasks() > 0) {
		UTL_work_task* done = checksum_workers->wait_retired_tasks();
		if (!done) break;
		delete done;
	}
	delete checksum_workers;
	checksum_workers = nullptr;
	scan.stop = false;
	return 1;
}

int highest_known_version(const std::string& path)
{
	int best = 0;
	for (const file_history_struct& h : sim_info.files) {
		if (h.versions.empty() || h.versions.back().path != path) continue;
		const std::string& local = h.versions.back().local_checksum;
		if (local == "NONE") continue;
		for (const file_version_struct& v : h.versions)
			if (v.checksum == local) best = std::max(best, v.version);
	}
	return best;
}
