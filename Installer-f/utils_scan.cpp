#include "Installer-f/utils_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/objects/xtim.h"

namespace {

// The running scan's workers; null while no scan runs.
UTL_worker_threads* checksum_workers = nullptr;

constexpr int kBatch = 10;

long long ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

std::string install_path(const std::string& path)
{
	std::string full = dest_dir_path + path;
	set_path_to_full(full);
	return full;
}

std::string write_target(const std::string& full)
{
	struct stat st;
	if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
	char* real = realpath(full.c_str(), nullptr);
	if (!real) return full;
	std::string target = real;
	free(real);
	struct stat to;
	if (stat(target.c_str(), &to) != 0 || !S_ISREG(to.st_mode)) return full;
	if (geteuid() == 0) {
		// Every link on the way counts: one another user owns could aim
		// the write at a file that user may not write.
		std::string at = full;
		for (int hop = 0; hop < 40 && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hop) {
			if (st.st_uid != 0 && st.st_uid != to.st_uid) return full;
			std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
			const ssize_t n = readlink(at.c_str(), buf.data(), buf.size() - 1);
			if (n <= 0) return full;
			const std::string link(buf.data(), static_cast<size_t>(n));
			at = link[0] == '/' ? link : folder_of_path(at) + link;
		}
	}
	// Resolved again: a link's target may be spelled in another case.
	set_path_to_full(target);
	return target;
}

std::string install_write_path(const std::string& path) { return write_target(install_path(path)); }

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
			for (size_t k = start; k < end; ++k) {
				char c = path[k];
				out += fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
			}
		}
		if (slash == std::string::npos) return out;
		start = slash + 1;
	}
}

long long scan_clock_ns()
{
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return ns_of(now);
}

bool changed_shortly_before(const struct stat& st, long long looked_ns)
{
	return ns_of(st.st_ctim) + SCAN_RACY_SECONDS * 1000000000LL >= looked_ns;
}

void scan_record(file_version_struct& v, const struct stat& st, long long looked_ns, bool read)
{
	v.local_seen = 2;
	v.local_read = read ? 1 : 0;
	v.local_size = st.st_size;
	v.local_mtime_ns = ns_of(st.st_mtim);
	v.local_ctime_ns = ns_of(st.st_ctim);
	v.local_dev = st.st_dev;
	v.local_inode = st.st_ino;
	v.local_racy = changed_shortly_before(st, looked_ns) ? 1 : 0;
}

bool same_status(const struct stat& a, const struct stat& b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
		ns_of(a.st_mtim) == ns_of(b.st_mtim) && ns_of(a.st_ctim) == ns_of(b.st_ctim);
}

bool scan_unchanged(const file_version_struct& v, const struct stat& st)
{
	return v.local_seen == 2 && !v.local_racy && static_cast<unsigned long long>(st.st_dev) == v.local_dev &&
		static_cast<unsigned long long>(st.st_ino) == v.local_inode && st.st_size == v.local_size &&
		ns_of(st.st_mtim) == v.local_mtime_ns && ns_of(st.st_ctim) == v.local_ctime_ns;
}

int scan_read_error(const std::string& path)
{
	// Through the opener of regular files: a device or FIFO is never opened.
	int fd = FILE_open_regular(path);
	if (fd < 0) return -fd;
	close(fd);
	return EIO;
}

checksum_task::checksum_task(int first, int last, int exists_only) : first(first), last(last), exists_only(exists_only)
{
}

void checksum_task::do_it()
{
	for (int i = first; i < last; ++i) {
		std::vector<file_version_struct>& versions = sim_info.files[i].versions;
		if (versions.empty()) continue;
		// Files this platform no longer gets are looked at too: they go.
		if (history_fate(i) == FATE_UNTOUCHED) continue;
		file_version_struct& v = versions.back();
		// The very file a later write resolves to.
		const std::string full = install_path(v.path);
		v.local_checksum = "NONE";
		v.local_error = 0;
		v.local_read = 0;
		// What is there before it is read: a write later compares with it.
		// The digest's own open gives it, with no second look-up.
		struct stat st;
		st.st_ino = 0;
		// The window of recent changes ends where the look began: a read
		// that takes longer must not move it past an edit made meanwhile.
		const long long looked = scan_clock_ns();
		v.local_looked_at = download_time();
		int digest_result = exists_only ? 0 : calc_resolved_file_md5(full, v.local_checksum, &st);
		bool there = st.st_ino != 0 || (stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
		if (there) {
			scan_record(v, st, looked, !exists_only && digest_result == 0);
		} else {
			v.local_seen = 1;
		}
		if (!exists_only) {
			if (digest_result != 0 && there) v.local_error = scan_read_error(full);
		} else if (there) {
			v.local_checksum = v.checksum;
		}
		v.is_current = v.local_checksum == v.checksum ? 1 : 0;
	}
}

int checksum_task::task_error(std::string& message)
{
	message.clear();
	return 0;
}

int checksum_directory(int& cursor, int exists_only, float& progress)
{
	// With no installation folder every file is missing. Not while workers
	// still write the run fields of a scan under way.
	if (!checksum_workers && !dir_exists(dest_dir_path)) {
		for (file_history_struct& h : sim_info.files) {
			if (h.versions.empty()) continue;
			file_version_struct& v = h.versions.back();
			v.local_checksum = "NONE";
			v.local_seen = 1;
			v.local_error = 0;
			v.local_read = 0;
			v.is_current = v.checksum == "NONE" ? 1 : 0;
		}
		return 1;
	}

	if (!checksum_workers) {
		const int threads = std::max(1, UTL_count_processors());
		checksum_workers = new UTL_worker_threads(threads, 4 * threads);
		xer << " Start of MD5 at " << xtim_class::time_sec() << "\n";
	}

	const int n = static_cast<int>(sim_info.files.size());
	while (cursor < n && checksum_workers->has_free_slot()) {
		const int k = std::min(kBatch, n - cursor);
		checksum_workers->enqueue_task(new checksum_task(cursor, cursor + k, exists_only));
		cursor += k;
	}

	while (UTL_work_task* done = checksum_workers->check_retired_tasks()) delete done;

	progress = n ? static_cast<float>(cursor) / static_cast<float>(n) : 0.0f;

	if (cursor >= n && checksum_workers->count_total_tasks() == 0) {
		delete checksum_workers;
		checksum_workers = nullptr;
		xer << " End of MD5 at " << xtim_class::time_sec() << "\n";
		return 1;
	}
	// The workers take a few batches at a time: feed them every turn.
	WIN_frame_busy();
	return 0;
}

int checksum_directory_kill()
{
	if (!checksum_workers) return 1;
	while (checksum_workers->count_total_tasks() > 0) {
		UTL_work_task* done = checksum_workers->wait_retired_tasks();
		if (!done) break;
		delete done;
	}
	delete checksum_workers;
	checksum_workers = nullptr;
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
