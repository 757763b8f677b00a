#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/objects/cmnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread_room.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(const std::string& a, const char* b)
{
	size_t n = strlen(b);
	if (a.size() != n) return false;
	for (size_t i = 0; i < n; ++i)
		if (lower(a[i]) != lower(b[i])) return false;
	return true;
}

// The first n characters of a agree with b ignoring case (a may be shorter
// than n only when b is too).
bool begins_ignoring_case(const std::string& a, const char* b, size_t n)
{
	if (a.size() < n) return false;
	for (size_t i = 0; i < n; ++i)
		if (lower(a[i]) != lower(b[i])) return false;
	return true;
}

std::string full(const std::string& path)
{
	std::string p = path;
	set_path_to_full(p);
	return p;
}

std::string without_trailing_slash(const std::string& path)
{
	std::string p = path;
	if (!p.empty() && p.back() == '/') p.pop_back();
	return p;
}

// Listing order: ASCII letters folded, other bytes as signed 8-bit values,
// a prefix before the longer name.
bool sorts_before(const std::string& a, const std::string& b)
{
	size_t n = a.size() < b.size() ? a.size() : b.size();
	for (size_t i = 0; i < n; ++i) {
		signed char x = static_cast<signed char>(lower(a[i]));
		signed char y = static_cast<signed char>(lower(b[i]));
		if (x != y) return x < y;
	}
	return a.size() < b.size();
}

std::atomic<unsigned> beside_counter{0};

}  // namespace

thread_local void (*FILE_count_bytes)(size_t count) = nullptr;

int FILE_write_all(int fd, const char* bytes, size_t count)
{
	while (count > 0) {
		ssize_t n = write(fd, bytes, count);
		if (n < 0) {
			if (errno == EINTR) continue;
			return errno;
		}
		if (n == 0) return ENOSPC;
		if (FILE_count_bytes) FILE_count_bytes(static_cast<size_t>(n));
		bytes += n;
		count -= static_cast<size_t>(n);
	}
	return 0;
}

thread_local std::vector<std::string>* FILE_beside_names_made = nullptr;

std::string FILE_beside_name()
{
	std::string name = ".qv-unpack-" + std::to_string(getpid()) + "-" + std::to_string(beside_counter++);
	if (FILE_beside_names_made) FILE_beside_names_made->push_back(name);
	return name;
}

int FILE_remove_stale_beside(const std::string& folder)
{
	std::string f = full(folder);
	if (!f.empty() && f.back() != '/') f += '/';
	int fd = open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) return 0;
	DIR* d = fdopendir(fd);
	if (!d) {
		close(fd);
		return 0;
	}
	static const char stem[] = ".qv-unpack-";
	int removed = 0;
	while (dirent* e = readdir(d)) {
		const char* n = e->d_name;
		if (strncmp(n, stem, sizeof(stem) - 1) != 0) continue;
		char* stop = nullptr;
		errno = 0;
		long long pid = strtoll(n + sizeof(stem) - 1, &stop, 10);
		if (errno || pid <= 0 || pid > INT_MAX || *stop != '-' || !isdigit(static_cast<unsigned char>(stop[1])))
			continue;
		// Ours or another run's that is still going: not debris.
		if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
		struct stat st;
		if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
		// A folder of that name is a check that a folder can be made here,
		// left empty; one that holds anything is not ours to empty.
		const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
		if (!flags && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
		if (unlinkat(fd, n, flags) == 0) ++removed;
	}
	closedir(d);
	return removed;
}

int FILE_create_beside(const std::string& target, std::string& temp, std::string& final_path)
{
	final_path = target;
	struct stat st;
	if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
		if (char* real = realpath(target.c_str(), nullptr)) {
			final_path = real;
			free(real);
		}
	}
	if (stat(final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -EISDIR;
	// A hidden name in the same folder (so the rename stays on one file
	// system), short whatever the target's name is.
	std::string folder = final_path.substr(0, final_path.rfind('/') + 1);
	for (;;) {
		temp = folder + FILE_beside_name();
		int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd >= 0) return fd;
		if (errno != EEXIST) return -errno;
	}
}

bool file_exists(const std::string& path)
{
	struct stat st;
	return stat(full(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dir_exists(const std::string& path)
{
	struct stat st;
	return stat(full(without_trailing_slash(path)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int make_folder(const std::string& path)
{
	return mkdir(full(without_trailing_slash(path)).c_str(), 0755) == 0 ? 0 : errno;
}

int delete_file(const std::string& path)
{
	if (path.empty()) return ENOENT;
	std::string p = full(path);
	if (!p.empty() && p.back() == '/') {
		p.pop_back();
		return rmdir(p.c_str()) == 0 ? 0 : errno;
	}
	return unlink(p.c_str()) == 0 ? 0 : errno;
}

int rename_file(const std::string& folder, const std::string& old_name, const std::string& new_name)
{
	return rename(full(folder + old_name).c_str(), full(folder + new_name).c_str()) == 0 ? 0 : errno;
}

namespace {

// This thread's /proc/thread-self/fd, kept open: a probe is opened again
// through it by one name, not a walk of four, and threads that open files
// at once look up names under their own task, not all under one. -1 until
// first asked for, -2 where there is none. A forked child holds its
// parent's, so it lets go of it. In a room of the thread's own: a thread's
// first file may come when memory has run out.
struct proc_fds {
	int fd = -1;
	bool shared = false;  // the process's own, not this thread's to close
	~proc_fds()
	{
		if (fd >= 0 && !shared) close(fd);
	}
};
thread_local UTL_thread_room<proc_fds> thread_proc_fds_room;
// Under a tight limit on descriptors, one kept for every thread costs more
// than the lookups it spares: the threads share the process's
// /proc/self/fd (its table is theirs). -1 until first opened.
std::atomic<int> shared_proc_fds{-1};

void forget_proc_fds_in_child()
{
	if (proc_fds* mine = thread_proc_fds_room.find()) {
		if (mine->fd >= 0 && !mine->shared) close(mine->fd);
		mine->fd = -1;
		mine->shared = false;
	}
	const int shared = shared_proc_fds.exchange(-1);
	if (shared >= 0) close(shared);
}

bool few_descriptors()
{
	static const bool few = [] {
		rlimit limit;
		return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 1024;
	}();
	return few;
}

int proc_fd_folder()
{
	proc_fds& thread_proc_fds = thread_proc_fds_room.get();
	if (thread_proc_fds.fd != -1) return thread_proc_fds.fd;
	static std::once_flag hooked;
	std::call_once(hooked, [] { pthread_atfork(nullptr, nullptr, forget_proc_fds_in_child); });
	if (few_descriptors()) {
		int fd = shared_proc_fds.load();
		if (fd < 0) {
			const int opened = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
			// None to spare now: looked for again next time.
			if (opened < 0) return -2;
			int expected = -1;
			if (shared_proc_fds.compare_exchange_strong(expected, opened)) {
				fd = opened;
			} else {
				close(opened);
				fd = expected;
			}
		}
		thread_proc_fds.fd = fd;
		thread_proc_fds.shared = true;
		return fd;
	}
	int fd = open("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
	// One that would not be closed with the thread is not kept.
	if (fd >= 0 && !thread_proc_fds_room.ends_with_thread()) {
		close(fd);
		fd = -1;
	}
	thread_proc_fds.fd = fd >= 0 ? fd : -2;
	return thread_proc_fds.fd;
}

}  // namespace

int FILE_open_regular_at(int folder, const std::string& name, struct stat* status, bool follow)
{
	// The type is read through a descriptor that opens nothing (a device is
	// never opened, so no tape rewinds and no watchdog arms).
	int probe = openat(folder, name.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
	if (probe < 0) return -errno;
	struct stat st;
	if (fstat(probe, &st) != 0) {
		int err = errno;
		close(probe);
		return -err;
	}
	if (status) *status = st;
	if (!S_ISREG(st.st_mode)) {
		close(probe);
		return S_ISDIR(st.st_mode) ? -EISDIR : S_ISLNK(st.st_mode) ? -ELOOP : -EINVAL;
	}
	// Opened again through the probe itself, so the name cannot be swapped
	// for something else in between; without /proc, by its name, never
	// blocking, and refused unless it is still the same file.
	const int fds = proc_fd_folder();
	int fd = -1;
	bool by_name = fds < 0;
	if (!by_name) {
		fd = openat(fds, std::to_string(probe).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
		by_name = fd < 0 && errno == ENOENT;
	}
	if (by_name)
		fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
	int err = errno;
	close(probe);
	if (fd < 0) return -err;
	if (!by_name) return fd;
	struct stat now;
	if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino || !S_ISREG(now.st_mode)) {
		close(fd);
		return -EINVAL;
	}
	int flags = fcntl(fd, F_GETFL);
	if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
		err = errno;
		close(fd);
		return -err;
	}
	return fd;
}

int FILE_open_regular(const std::string& path) { return FILE_open_regular_at(AT_FDCWD, path, nullptr, true); }

int FILE_open_folder_straight(const std::string& path, struct stat* status)
{
	open_how how{};
	how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
	how.resolve = RESOLVE_NO_SYMLINKS;
	const int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how)));
	if (fd < 0) return -errno;
	if (status && fstat(fd, status) != 0) {
		const int err = errno;
		close(fd);
		return -err;
	}
	return fd;
}

int copy_file(const std::string& src, const std::string& dst, uint64_t max_bytes, const std::atomic<bool>* stop)
{
	auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
	if (stopped()) return ECANCELED;
	std::string s = full(src), d = full(dst);
	int in = FILE_open_regular(s);
	if (in < 0) return -in;
	// The copy goes beside the destination and replaces it only when whole.
	std::string temp, target;
	int out = FILE_create_beside(d, temp, target);
	if (out < 0) {
		close(in);
		return -out;
	}
	enum { BLOCK = 1048576 };
	std::unique_ptr<char[]> buf(new char[BLOCK]);
	int result = 0;
	uint64_t copied = 0;
	for (;;) {
		// Before each block, so a stop never waits for the rest of a large file.
		if (stopped()) {
			result = ECANCELED;
			break;
		}
		ssize_t n = read(in, buf.get(), BLOCK);
		if (n < 0) {
			if (errno == EINTR) continue;
			result = errno;
			break;
		}
		if (n == 0) break;
		// A file that grows while it is read is held to the bound too.
		if (static_cast<uint64_t>(n) > max_bytes - copied) {
			result = EFBIG;
			break;
		}
		copied += static_cast<uint64_t>(n);
		result = FILE_write_all(out, buf.get(), static_cast<size_t>(n));
		if (result) break;
	}
	struct stat st;
	if (fstat(in, &st) == 0 && fchmod(out, st.st_mode & 0777) != 0 && !result) result = errno;
	close(in);
	if (close(out) != 0 && !result) result = errno;
	if (!result && rename(temp.c_str(), target.c_str()) != 0) result = errno;
	if (result) unlink(temp.c_str());
	return result;
}

int copy_file_recursive(const std::string& src, const std::string& dst)
{
	if (!dir_exists(src)) return copy_file(src, dst);
	std::string s = src + "/", d = dst + "/";
	make_folder(d);
	std::vector<std::string> names;
	std::vector<int> kinds;
	opensave_getitems(s, 0, names, kinds);
	for (const std::string& name : names)
		if (int e = copy_file_recursive(s + name, d + name)) return e;
	return 0;
}

int recursive_delete_folder(const std::string& folder)
{
	std::vector<std::string> names;
	std::vector<int> kinds;
	opensave_getitems(folder, 0, names, kinds);
	std::string base = full(folder);
	for (const std::string& name : names) {
		// The listing follows links; deleting must not, or it would empty the
		// folder a link points to.
		struct stat st;
		bool real_dir = lstat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
		int e = real_dir ? recursive_delete_folder(folder + name + "/") : delete_file(folder + name);
		if (e) return e;
	}
	return delete_file(folder);
}

namespace {
// The folder itself when it exists, wherever a link or a mount takes it;
// a folder still to be made lands on the nearest one above that exists.
// st holds what stat said of the result: no folder when nothing above
// exists.
std::string existing_folder(const std::string& path, struct stat& st)
{
	std::string folder = full(path);
	for (;;) {
		while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
		if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
		size_t slash = folder.rfind('/');
		if (slash == std::string::npos || folder.size() == 1) return folder;
		folder.resize(slash + 1);
	}
}
}  // namespace

bool FILE_same_disk(const std::string& a, const std::string& b)
{
	struct stat sa = {}, sb = {};
	existing_folder(a, sa);
	existing_folder(b, sb);
	if (!S_ISDIR(sa.st_mode) || !S_ISDIR(sb.st_mode)) return true;
	return sa.st_dev == sb.st_dev;
}

int get_free_space(const std::string& path, uint64_t* total, uint64_t* free)
{
	struct stat st;
	const std::string folder = existing_folder(path, st);  // statfs says why when nothing exists
	struct statfs fs;
	if (statfs(folder.c_str(), &fs) != 0) return errno;
	uint64_t unit = fs.f_frsize ? static_cast<uint64_t>(fs.f_frsize) : static_cast<uint64_t>(fs.f_bsize);
	if (total) *total = unit * static_cast<uint64_t>(fs.f_blocks);
	// What this user may fill, not the blocks kept back for root.
	if (free) *free = unit * static_cast<uint64_t>(fs.f_bavail);
	return 0;
}

bool FILE_keeps_change_time(const std::string& path)
{
	// FAT and exFAT keep no change time and FUSE may stand for anything
	// (exfat-fuse reports mtime as one): unsure is no, so the bytes are read.
	// Any spelling reaches the disk: nothing is looked up.
	struct statfs fs;
	if (statfs(is_path_full(path) ? path.c_str() : (app_path + path).c_str(), &fs) != 0) return false;
	switch (static_cast<uint32_t>(fs.f_type)) {
	case 0x4d44:      // FAT
	case 0x2011BAB0:  // exFAT
	case 0x65735546:  // FUSE
		return false;
	default:
		return true;
	}
}

void eject_dvd(const std::string&) {}

int make_file_large_address_aware(const std::string& path)
{
	int fd = open(full(path).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0) return errno;
	auto done = [fd](int result) {
		if (close(fd) != 0 && result == 0) return errno;
		return result;
	};
	unsigned char dos[64];
	ssize_t n = pread(fd, dos, sizeof(dos), 0);
	if (n < 0) return done(errno);
	if (n != static_cast<ssize_t>(sizeof(dos))) return done(EIO);
	if ((dos[0] | dos[1] << 8) != 0x5A4D) return done(ERR_EXE_NO_MZ);
	off_t at = static_cast<off_t>(static_cast<uint32_t>(dos[60]) | static_cast<uint32_t>(dos[61]) << 8 |
		static_cast<uint32_t>(dos[62]) << 16 | static_cast<uint32_t>(dos[63]) << 24);
	unsigned char pe[24];
	n = pread(fd, pe, sizeof(pe), at);
	if (n < 0) return done(errno);
	if (n != static_cast<ssize_t>(sizeof(pe))) return done(EIO);
	uint32_t sig = static_cast<uint32_t>(pe[0]) | static_cast<uint32_t>(pe[1]) << 8 |
		static_cast<uint32_t>(pe[2]) << 16 | static_cast<uint32_t>(pe[3]) << 24;
	if (sig != 0x4550) return done(ERR_EXE_NO_PE);
	pe[22] |= 0x20;  // characteristics, little-endian: bit 0x0020 is in the low byte
	n = pwrite(fd, pe, sizeof(pe), at);
	if (n < 0) return done(errno);
	if (n != static_cast<ssize_t>(sizeof(pe))) return done(EIO);
	return done(0);
}

int opensave_getitems(const std::string& folder, int list_kind, std::vector<std::string>& names,
	std::vector<int>& kinds)
{
	names.clear();
	kinds.clear();
	if (list_kind == 16 || list_kind == 17) {
		if (list_kind == 17) cmnd.get_cmds_in_path(folder, names);
		for (size_t i = 0; i < names.size(); ++i) {
			kinds.push_back(list_kind);
			if (!names[i].empty() && names[i].back() == '/') {
				names[i].pop_back();
				kinds[i] = 1;
			}
		}
		return static_cast<int>(names.size());
	}
	std::string base = full(folder);
	if (base.size() > 1 && base.back() != '/')
		__MACIBM_alert(0, "Working path does not appear to be a directory!",
			"This is not consistent with my labelling practices!",
			"I need to end all paths with the directory indicator!", folder, 3, "Quorvex/Files/FILE_ops", 658);
	DIR* dir = opendir(base.c_str());
	if (!dir) return 0;
	while (dirent* e = readdir(dir)) {
		std::string name = e->d_name;
		struct stat st;
		if (stat((base + name).c_str(), &st) != 0) continue;
		names.push_back(name);
		kinds.push_back(S_ISDIR(st.st_mode) ? 1 : 0);
		int keep = opensave_takeit(folder, name, list_kind, kinds.back());
		if (keep == 0) {
			names.pop_back();
			kinds.pop_back();
		} else if (keep == 2) {
			names.clear();
			kinds.clear();
			break;
		}
	}
	closedir(dir);
	size_t n = names.size();
	for (size_t i = 1; i < n; ++i)
		for (size_t j = 0; j < i; ++j)
			if (sorts_before(names[i], names[j])) {
				std::swap(names[i], names[j]);
				std::swap(kinds[i], kinds[j]);
			}
	return static_cast<int>(n);
}

int opensave_takeit(const std::string& folder, const std::string& name, int list_kind, int& entry_kind)
{
	if (name.empty() || name[0] == '.') return 0;
	if (list_kind == 0) return 1;
	if (list_kind >= 2 && list_kind <= 12) {
		if (entry_kind == 1 && equal_ignoring_case(name, "earth nav data")) return 2;
		if (entry_kind == 0 && !folder.empty() &&
			(equal_ignoring_case(name, "library.txt") || equal_ignoring_case(name, "dont_search_here.txt")))
			return 2;
	}
	size_t len = name.size();
	if (len > 3 && name[len - 4] == '.') {
		static const struct {
			const char* ext;
			int kind;
		} table[] = {{".ACF", 2}, {".AFL", 3}, {".WPN", 4}, {".OBJ", 5}, {".WAV", 6}, {".SIT", 7}, {".REP", 8},
			{".TXT", 9}, {".FMS", 10}, {".FDR", 11}, {".BMP", 12}, {".PNG", 12}};
		std::string ext = name.substr(len - 4);
		for (const auto& row : table)
			if (equal_ignoring_case(ext, row.ext)) {
				entry_kind = row.kind;
				break;
			}
	}
	if (len > 4 && equal_ignoring_case(name.substr(len - 5), ".inst")) entry_kind = 15;

	std::string joined = folder + name;
	if (entry_kind != 1) {
		if (list_kind == 15) return (entry_kind == 2 || entry_kind == 15) ? 1 : 0;
		return entry_kind == list_kind ? 1 : 0;
	}
	if (name.compare(0, 14, "Global Scenery") == 0 || name.compare(0, 14, "custom scenery") == 0) return 0;
	for (const char* hidden : {"resources", "plugins", "liveries", "cockpit"})
		if (equal_ignoring_case(name, hidden)) return 0;
	// Folders on the way to (or inside) a list kind's own folder.
	auto toward = [&joined](const char* target) {
		size_t n = strlen(target);
		if (joined.size() < n) n = joined.size();
		return begins_ignoring_case(joined, target, n);
	};
	switch (list_kind) {
	case 1:
	case 2:
	case 11:
	case 12:
	case 13:
	case 14:
	case 15:
	case 16:
	case 17:
		return 1;
	case 3:
		return begins_ignoring_case(joined, "airfoils", 8) ? 1 : 0;
	case 4:
		return begins_ignoring_case(joined, "weapons", 7) ? 1 : 0;
	case 7:
		return toward("Output/situations") ? 1 : 0;
	case 8:
		return toward("Output/replays") ? 1 : 0;
	case 9:
		return toward("Output/logbooks") ? 1 : 0;
	case 10:
		return toward("Output/FMS plans") ? 1 : 0;
	default:
		return 0;
	}
}
