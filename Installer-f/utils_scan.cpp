#include "Installer-f/utils_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/Files/FILE_utf.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_report.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/objects/xtim.h"

namespace {

// The running scan's workers; null while no scan runs.
UTL_worker_threads* checksum_workers = nullptr;
pid_t workers_owner = 0;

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

namespace {

// Whether path (full) names its folder with no "." or ".." or empty
// component, as the real path of a folder does.
bool plain_full_folder(const std::string& path)
{
	if (path.empty() || path[0] != '/' || path.back() != '/') return false;
	return path.find("//") == std::string::npos && path.find("/./") == std::string::npos &&
		path.find("/../") == std::string::npos;
}

// The real path of folder (full, ending in '/', a folder that is there),
// ending in '/'. A folder reached through no link is its own, which one
// open tells; else every component is read. Never kept from one call to
// the next: a folder may be replaced by a link to itself moved elsewhere.
std::string real_folder(const std::string& folder)
{
	if (plain_full_folder(folder)) {
		const int fd = FILE_open_folder_straight(folder);
		if (fd >= 0) {
			close(fd);
			return folder;
		}
	}
	char* real = realpath(folder.c_str(), nullptr);
	std::string out = real ? std::string(real) : folder;
	free(real);
	if (out.empty() || out.back() != '/') out += '/';
	return out;
}

}  // namespace

std::string entry_key(const std::string& full, int found, bool* straight)
{
	std::string folder = folder_of_path(full);
	struct stat st = {};
	while (folder.size() > 1 && !(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) folder = folder_of_path(folder);
	const std::string last_real = real_folder(folder);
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
	int why = 0;
	const int digest_result = exists_only ? 0 : calc_resolved_file_md5(full, v.local_checksum, &st, nullptr, &why);
	const bool there = st.st_ino != 0 || (stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
	if (!there) return;
	scan_record(v, st, looked_ns, !exists_only && digest_result == 0);
	if (exists_only)
		v.local_checksum = v.checksum;
	else if (digest_result != 0)
		// The read's own reason: a second open would meet the descriptors
		// of another moment.
		v.local_error = why ? why : scan_read_error(full);
}

// The run fields that follow from a look.
void look_done(file_version_struct& v)
{
	v.is_current = v.local_checksum == v.checksum ? 1 : 0;
	// Once the read is done: a second read a window later then begins
	// a window after the first began.
	v.local_looked_at = download_time();
}

}  // namespace

namespace {

// A folder of the installation whose files the scan reads many of:
// resolved once and kept open, its files opened through it with no walk
// of their own. Kept only while no link lies on the way to it from the
// installation folder, so that no file of it needs the rules of
// links_allowed; links above the installation folder lead on.
struct kept_folder {
	std::string key;   // the folder as the manifest leads to it (dest_dir_path and all)
	std::once_flag opened;
	// Once opened:
	std::string path;  // as FILE_resolve_path spells it, ending in '/'
	std::string real;  // its real path, ending in '/'
	int fd = -1;       // opened by its real path; -1: the files here take the full look
	struct stat st = {};
	// Learned from a name: it keeps every name it opens spelled as given.
	std::atomic<bool> spelled_as_given{false};

	explicit kept_folder(std::string key) : key(std::move(key)) {}
	kept_folder(const kept_folder&) = delete;
	kept_folder& operator=(const kept_folder&) = delete;
	~kept_folder()
	{
		if (fd >= 0) close(fd);
	}
};

// Where the name of a manifest path of plain components starts (after its
// folder's '/', or 0); npos for a path with an empty, "." or ".."
// component, which takes the full look.
size_t plain_name_at(const std::string& path)
{
	if (path.empty() || path[0] == '/' || path.back() == '/') return std::string::npos;
	for (size_t start = 0;;) {
		const size_t slash = path.find('/', start);
		const size_t end = slash == std::string::npos ? path.size() : slash;
		const size_t len = end - start;
		if (len == 0 || (len == 1 && path[start] == '.') || (len == 2 && path.compare(start, 2, "..") == 0))
			return std::string::npos;
		if (slash == std::string::npos) return start;
		start = slash + 1;
	}
}

// The installation folder as the kept folders below it are checked
// against: spelled as FILE_resolve_path spells it, and its real path
// (both empty when it is not there).
struct install_root {
	std::string given, path, real;
};

void open_kept_folder(kept_folder& f, const install_root& root)
{
	f.path = f.key;
	if (root.path.empty() || FILE_resolve_path(f.path) != FILE_PATH_FOUND || !plain_full_folder(f.path) ||
		f.path.compare(0, root.path.size(), root.path) != 0)
		return;
	f.real = real_folder(f.path);
	// No link below the installation folder: the real path is the root's
	// and the rest as spelled.
	if (f.real.size() != root.real.size() + f.path.size() - root.path.size() ||
		f.real.compare(0, root.real.size(), root.real) != 0 ||
		f.real.compare(root.real.size(), std::string::npos, f.path, root.path.size()) != 0)
		return;
	const int fd = FILE_open_folder_straight(f.real, &f.st);
	if (fd < 0) return;
	struct stat by_path;
	if (f.real != f.path &&
		!(stat(f.path.c_str(), &by_path) == 0 && by_path.st_dev == f.st.st_dev && by_path.st_ino == f.st.st_ino)) {
		close(fd);
		return;
	}
	f.fd = fd;
}

// Descriptors a reading worker may hold at once (its /proc folder, a
// file's probe and the file, a folder a walk or a check opens), and those
// left to the rest of the program (the window, the log, a transfer).
constexpr long long kReaderDescriptors = 4;
constexpr long long kProgramDescriptors = 16;

// How many folders a scan with readers workers may keep open: half of
// what the soft limit leaves once the descriptors in use, the readers'
// and the program's are counted, so that kept folders never starve a read.
size_t kept_folder_budget(int readers, size_t most)
{
	rlimit lim;
	if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
	if (lim.rlim_cur == RLIM_INFINITY) return most;
	const int in_use = scan_descriptors_in_use();
	if (in_use < 0) return 0;
	const long long spare = static_cast<long long>(lim.rlim_cur) - in_use - readers * kReaderDescriptors -
		kProgramDescriptors;
	return static_cast<size_t>(std::clamp(spare / 2, 0LL, static_cast<long long>(most)));
}

// The folders the scan under way keeps, the most recently used last: a
// folder's batches go to several workers at about the same time (one
// opens it, the others wait for that), and the scan moves on through the
// manifest's folders in order.
class kept_folders {
public:
	std::shared_ptr<kept_folder> get(const std::string& key)
	{
		std::shared_ptr<kept_folder> f;
		install_root* at = nullptr;
		{
			std::lock_guard<std::mutex> hold(lock);
			if (root.given != dest_dir_path) {
				root.given = dest_dir_path;
				root.path = dest_dir_path;
				root.real.clear();
				if (FILE_resolve_path(root.path) == FILE_PATH_FOUND && plain_full_folder(root.path))
					root.real = real_folder(root.path);
				if (root.real.empty()) root.path.clear();
				most = kept_folder_budget(readers, kMost);
			}
			// None kept: each file takes the full look.
			if (most == 0) return std::make_shared<kept_folder>(key);
			at = &root;
			f = take(key);
			if (!f) {
				if (recent.size() >= most) recent.erase(recent.begin());
				recent.push_back(f = std::make_shared<kept_folder>(key));
			}
		}
		// The walk outside the lock: other folders' lookups need not wait.
		// The root stays as it is until the scan ends.
		std::call_once(f->opened, [&] { open_kept_folder(*f, *at); });
		return f;
	}
	// Lets go of f, which no longer leads where it did.
	void forget(const std::shared_ptr<kept_folder>& f)
	{
		std::lock_guard<std::mutex> hold(lock);
		recent.erase(std::remove(recent.begin(), recent.end(), f), recent.end());
	}
	// Between scans only; a scan with workers reading begins.
	void clear(int workers = 0)
	{
		std::lock_guard<std::mutex> hold(lock);
		recent.clear();
		root = install_root();
		readers = workers;
	}

private:
	static constexpr size_t kMost = 64;
	int readers = 0;
	size_t most = 0;  // learned with the root
	// key's folder moved to the end; null when none. lock held.
	std::shared_ptr<kept_folder> take(const std::string& key)
	{
		for (auto it = recent.rbegin(); it != recent.rend(); ++it)
			if ((*it)->key == key) {
				std::shared_ptr<kept_folder> f = *it;
				recent.erase(std::next(it).base());
				recent.push_back(f);
				return f;
			}
		return nullptr;
	}
	std::mutex lock;
	install_root root;  // learned once a scan
	std::vector<std::shared_ptr<kept_folder>> recent;
};
kept_folders scan_folders;

// Whether f still leads where it did when it was opened: the same folder,
// unchanged, reached by its real path through no link and by its path.
// What was read through it meanwhile is then what a walk would have
// found. A disk mounted in its place meanwhile is another folder: the one
// kept open holds on to its own device's number.
bool still_kept(const kept_folder& f)
{
	struct stat now;
	const int fd = FILE_open_folder_straight(f.real, &now);
	if (fd < 0) return false;
	close(fd);
	if (now.st_dev != f.st.st_dev || now.st_ino != f.st.st_ino || scan_ns_of(now.st_ctim) != scan_ns_of(f.st.st_ctim))
		return false;
	return f.real == f.path ||
		(stat(f.path.c_str(), &now) == 0 && now.st_dev == f.st.st_dev && now.st_ino == f.st.st_ino);
}

// The look at name in the kept folder f, through it: true when done;
// false leaves v to the full look (anything there but a plain file, an
// empty one, which the view notes, one its folder may list under another
// spelling, or a read that failed).
bool quick_look(file_version_struct& v, kept_folder& f, const std::string& name, bool exists_only,
	long long looked_ns)
{
	struct stat st;
	int fd = -1;
	int opened = 0;
	if (exists_only)
		opened = fstatat(f.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ? -errno : S_ISREG(st.st_mode) ? 0 : -EINVAL;
	else
		opened = fd = FILE_open_regular_at(f.fd, name, &st, false);
	std::string full = f.path + name;
	if (opened == -ENOENT) {
		std::string key = "?" + f.real + name;
		seen_nothing(v, std::move(full), FILE_PATH_MISSING, std::move(key));
		return true;
	}
	if (opened < 0) return false;
	struct Closer {
		int fd;
		~Closer()
		{
			if (fd >= 0) close(fd);
		}
	} closer{fd};
	if (!exists_only && st.st_size == 0) return false;
	if (!f.spelled_as_given.load(std::memory_order_relaxed)) {
		bool every_name = false;
		if (!FILE_entry_spelled_as_given(f.path, f.st, name, &every_name)) return false;
		if (every_name) f.spelled_as_given.store(true, std::memory_order_relaxed);
	}
	std::string key = "=" + f.real + name;
	seen_nothing(v, full, FILE_PATH_FOUND, std::move(key));
	if (exists_only) {
		scan_record(v, st, looked_ns, false);
		v.local_checksum = v.checksum;
		return true;
	}
	if (calc_opened_file_md5(full, fd, st.st_size, v.local_checksum) != 0) return false;
	scan_record(v, st, looked_ns, true);
	return true;
}

}  // namespace

void checksum_task::do_it()
{
	// The files of one folder in a row are looked at through the folder,
	// kept open; the rest, and all of them when the folder moved or changed
	// meanwhile, take the full look, which resolves each path anew.
	const bool only_exists = exists_only != 0;
	auto full_look = [&](file_version_struct& v) {
		look_at(v, only_exists, looked_ns);
		look_done(v);
	};
	std::vector<int> looked;
	std::vector<std::pair<file_version_struct*, size_t>> run;  // each with where its name starts
	std::string run_folder;
	auto look_at_run = [&] {
		if (run.empty()) return;
		std::shared_ptr<kept_folder> f = scan_folders.get(run_folder);
		std::vector<file_version_struct*> quick;
		for (const auto& [v, at] : run) {
			if (f->fd >= 0 && quick_look(*v, *f, v->path.substr(at), only_exists, looked_ns)) {
				look_done(*v);
				quick.push_back(v);
			} else {
				full_look(*v);
			}
		}
		if (!quick.empty() && !still_kept(*f)) {
			scan_folders.forget(f);
			for (file_version_struct* v : quick) full_look(*v);
		}
		run.clear();
	};
	for (int i = first; i < last; ++i) {
		std::vector<file_version_struct>& versions = sim_info.files[i].versions;
		if (versions.empty()) continue;
		// Files this platform no longer gets are looked at too: they go.
		if (history_fate(i) == FATE_UNTOUCHED) continue;
		file_version_struct& v = versions.back();
		looked.push_back(i);
		const size_t at = plain_name_at(v.path);
		if (at == std::string::npos) {
			look_at_run();
			full_look(v);
			continue;
		}
		if (run.empty() || run_folder.size() != dest_dir_path.size() + at ||
			run_folder.compare(dest_dir_path.size(), at, v.path, 0, at) != 0) {
			look_at_run();
			run_folder = dest_dir_path + v.path.substr(0, at);
		}
		run.emplace_back(&v, at);
	}
	look_at_run();
	for (int i : looked)
		if (scan_limit_error(sim_info.files[i].versions.back().local_error)) limited.push_back(i);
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
	// The histories a limit of this process kept from being read, from
	// the batches (under limited_lock), and whether they are read again.
	std::mutex limited_lock;
	std::vector<int> limited;
	bool reread = false;
	// What still failed when read again: written by that worker, read once
	// the scan is done.
	int failure = 0;
	std::string failure_path;
};
scan_state scan;

// A worker's part of the scan: the next batch as long as any is left; or,
// once every batch is done, the files a limit of this process kept from
// being read, read again one at a time in manifest order while nothing
// else of the scan holds a descriptor. The first that still fails is the
// scan's failure; those after it keep the error of their first read.
class scan_runner : public UTL_work_task {
public:
	explicit scan_runner(bool again = false) : again(again) {}
	void do_it() override
	{
		thread_local bool named = false;
		if (!named) {
			named = true;
			pthread_setname_np(pthread_self(), "qv-scan");
		}
		if (again)
			read_again();
		else
			read_batches();
	}

private:
	void read_batches()
	{
		while (!scan.stop) {
			const int b = scan.next_batch++;
			if (b >= scan.batches) return;
			const int first = b * kBatch;
			checksum_task batch(first, std::min(scan.files, first + kBatch), scan.exists_only, scan_clock_ns());
			batch.do_it();
			if (!batch.limited.empty()) {
				std::lock_guard<std::mutex> hold(scan.limited_lock);
				scan.limited.insert(scan.limited.end(), batch.limited.begin(), batch.limited.end());
			}
			++scan.batches_done;
		}
	}
	void read_again()
	{
		if (scan_reread_hook) scan_reread_hook();
		std::sort(scan.limited.begin(), scan.limited.end());
		for (int h : scan.limited) {
			if (scan.stop) return;
			file_version_struct& v = sim_info.files[h].versions.back();
			look_at(v, scan.exists_only != 0, scan_clock_ns());
			look_done(v);
			if (scan_limit_error(v.local_error)) {
				scan.failure = v.local_error;
				scan.failure_path = v.local_path;
				return;
			}
		}
	}
	bool again;
};

}  // namespace

void (*scan_reread_hook)() = nullptr;

int scan_descriptors_in_use()
{
	DIR* d = opendir("/proc/self/fd");
	if (!d) return -1;
	int n = 0;
	while (const dirent* e = readdir(d))
		if (e->d_name[0] != '.') ++n;
	closedir(d);
	return n - 1;  // the listing's own
}

int scan_limit_failure(std::string* path)
{
	if (path) *path = scan.failure ? scan.failure_path : std::string();
	return scan.failure;
}

int checksum_directory(int& cursor, int exists_only, float& progress)
{
	// With no installation folder every file is missing. Not while workers
	// still write the run fields of a scan under way.
	if (!checksum_workers && !dir_exists(dest_dir_path)) {
		scan.failure = 0;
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
		scan.limited.clear();
		scan.reread = false;
		scan.failure = 0;
		scan_folders.clear(threads);
		checksum_workers = new UTL_worker_threads(threads, threads);
		workers_owner = getpid();
		// Whatever way the program ends, the workers stop reading before
		// the records they fill are gone. Once a process: a forked child's
		// end is its own.
		static pid_t registered = 0;
		if (registered != getpid()) {
			registered = getpid();
			std::atexit([] { checksum_directory_kill(); });
		}
		for (int k = 0; k < std::min(threads, scan.batches); ++k) checksum_workers->enqueue_task(new scan_runner);
		xer << " Start of MD5 at " << xtim_class::time_sec() << "\n";
	}

	cursor = std::min(n, scan.next_batch.load() * kBatch);
	progress = n ? static_cast<float>(cursor) / static_cast<float>(n) : 0.0f;
	while (UTL_work_task* done = checksum_workers->check_retired_tasks()) delete done;

	if (checksum_workers->count_total_tasks() == 0 && !scan.reread && !scan.limited.empty()) {
		// The batches are done: the kept folders close, and the workers go
		// with the descriptor each thread keeps, before the files their
		// limit failed are read again on a worker of their own.
		scan.reread = true;
		delete checksum_workers;
		scan_folders.clear();
		xer << "Reading again " << scan.limited.size() << " files that this process's limits kept from being read.\n";
		checksum_workers = new UTL_worker_threads(1, 1);
		checksum_workers->enqueue_task(new scan_runner(true));
	} else if (checksum_workers->count_total_tasks() == 0) {
		delete checksum_workers;
		checksum_workers = nullptr;
		scan_folders.clear();
		cursor = n;
		progress = n ? 1.0f : 0.0f;
		if (scan.failure)
			xer << "File: " << scan.failure_path << " cannot be read: " << error_str(scan.failure) << ".\n";
		xer << " End of MD5 at " << xtim_class::time_sec() << "\n";
		return 1;
	}
	// The figures move on: keep the turns coming.
	WIN_frame_lively();
	return 0;
}

bool scan_stopping() { return scan.stop; }

int checksum_directory_kill()
{
	if (!checksum_workers) return 1;
	if (workers_owner != getpid()) {
		// A forked child: the threads and their work are the parent's.
		checksum_workers = nullptr;
		return 1;
	}
	scan.stop = true;
	while (checksum_workers->count_total_tasks() > 0) {
		UTL_work_task* done = checksum_workers->wait_retired_tasks();
		if (!done) break;
		delete done;
	}
	delete checksum_workers;
	checksum_workers = nullptr;
	scan_folders.clear();
	scan.stop = false;
	return 1;
}

void scan_report(UTL_report_text& r)
{
	if (!checksum_workers) return;
	r.add("scan: %d of %d batches done, %d handed out%s%s%s\n", scan.batches_done.load(), scan.batches,
		std::min(scan.next_batch.load(), scan.batches), scan.reread ? ", reading again what limits failed" : "",
		scan.stop ? ", stopping" : "",
		workers_owner == getpid() ? "" : ", its workers are the parent's");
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
