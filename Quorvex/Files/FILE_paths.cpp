#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_globals.h"

int g_case_sensitive = 1;

namespace {

bool same_ignoring_case(const char* a, const char* b, size_t n)
{
	for (size_t i = 0; i < n; ++i) {
		unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
		if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
		if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
		if (x != y) return false;
	}
	return true;
}

// This run's private temporary folder, made on first request.
std::mutex temp_mutex;
std::string temp_dir;  // ends in '/', empty while none exists
pid_t temp_owner = 0;
bool temp_exit_hook = false;

int remove_entry(const char* path, const struct stat*, int, FTW*)
{
	remove(path);
	return 0;
}

void remove_temp_at_exit() { remove_OS_temp_folder(); }

const char kTempStem[] = "aviarix-installer-";

// The start time of a process in clock ticks since boot (0 when unknown):
// with the process id it names one process, even once the id is reused.
unsigned long long process_start(pid_t pid)
{
	std::string path = "/proc/" + std::to_string(pid) + "/stat";
	FILE* f = fopen(path.c_str(), "re");
	if (!f) return 0;
	char buf[1024];
	size_t n = fread(buf, 1, sizeof(buf) - 1, f);
	fclose(f);
	buf[n] = '\0';
	// The name in parentheses may hold anything; fields follow its last ')'.
	char* p = strrchr(buf, ')');
	if (!p) return 0;
	unsigned long long start = 0;
	int field = 2;
	char* save = nullptr;
	for (char* tok = strtok_r(p + 1, " ", &save); tok; tok = strtok_r(nullptr, " ", &save))
		if (++field == 22) {
			start = strtoull(tok, nullptr, 10);
			break;
		}
	return start;
}

// Whether the process named by pid and start (0: any) still runs.
bool owner_alive(pid_t pid, unsigned long long start)
{
	if (pid <= 0) return true;  // not ours to judge
	if (kill(pid, 0) != 0 && errno == ESRCH) return false;
	if (start == 0) return true;
	unsigned long long now = process_start(pid);
	return now == 0 || now == start;
}

// Reads "<pid>-<start>." or "<pid>-" at s; false when s is not of that form.
bool read_owner(const char* s, char end, pid_t& pid, unsigned long long& start)
{
	char* stop = nullptr;
	errno = 0;
	long long p = strtoll(s, &stop, 10);
	if (stop == s || *stop != '-' || errno || p <= 0 || p > INT_MAX) return false;
	pid = static_cast<pid_t>(p);
	const char* t = stop + 1;
	start = 0;
	if (end == '-') return true;
	start = strtoull(t, &stop, 10);
	return stop != t && *stop == end;
}

// Whether path (no trailing '/') is folder or lies inside it.
bool lies_in(const std::string& path, const std::string& folder)
{
	return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The folders this process runs from: its executable's and its working
// folder. A copy of the installer started from an earlier run's temporary
// folder runs from there after that run has gone, so such a folder is live.
std::vector<std::string> running_from()
{
	std::vector<std::string> out;
	char buf[PATH_MAX + 1];
	ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
	if (n > 0) out.emplace_back(buf, static_cast<size_t>(n));
	if (getcwd(buf, sizeof(buf))) out.emplace_back(buf);
	return out;
}

int remove_tree(const std::string& folder)
{
	// Depth first, links removed as links and never followed.
	return nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

bool make_temp_dir(const std::string& base)
{
	if (base.empty() || base[0] != '/') return false;
	std::string tmpl = base;
	while (tmpl.size() > 1 && tmpl.back() == '/') tmpl.pop_back();
	if (tmpl != "/") tmpl += '/';
	// The owner is in the name, so a folder whose process is gone can be
	// told from one in use.
	tmpl += kTempStem + std::to_string(getpid()) + "-" + std::to_string(process_start(getpid())) + ".XXXXXX";
	std::vector<char> buf(tmpl.begin(), tmpl.end());
	buf.push_back('\0');
	if (!mkdtemp(buf.data())) return false;  // mkdtemp makes it with mode 0700
	temp_dir = std::string(buf.data()) + "/";
	temp_owner = getpid();
	return true;
}

}  // namespace

void remove_OS_temp_folder()
{
	std::lock_guard<std::mutex> lock(temp_mutex);
	// A forked child shares the name but not the folder's ownership.
	if (temp_dir.empty() || temp_owner != getpid()) return;
	remove_tree(temp_dir);
	temp_dir.clear();
}

int remove_stale_OS_temp_folders()
{
	int removed = 0;
	const std::vector<std::string> live = running_from();
	std::vector<std::string> bases;
	const char* env = getenv("TMPDIR");
	if (env && env[0] == '/') bases.push_back(env);
	bases.push_back("/tmp");
	for (std::string base : bases) {
		while (base.size() > 1 && base.back() == '/') base.pop_back();
		if (base != "/") base += '/';
		DIR* d = opendir(base.c_str());
		if (!d) continue;
		while (dirent* e = readdir(d)) {
			const char* n = e->d_name;
			size_t stem = sizeof(kTempStem) - 1;
			if (strncmp(n, kTempStem, stem) != 0) continue;
			pid_t pid;
			unsigned long long start;
			if (!read_owner(n + stem, '.', pid, start) || strlen(strchr(n + stem, '.')) != 7) continue;
			std::string path = base + n;
			struct stat st;
			// Only this user's own folders, never through a link.
			if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
			if (owner_alive(pid, start)) continue;
			// Compared as the system names it: TMPDIR may lead through a link.
			char real[PATH_MAX];
			const std::string canonical = realpath(path.c_str(), real) ? std::string(real) : path;
			bool ours = false;
			for (const std::string& p : live) ours = ours || lies_in(p, canonical);
			if (ours) continue;
			if (remove_tree(path) == 0) ++removed;
		}
		closedir(d);
		if (base == "/tmp/") break;
	}
	return removed;
}

bool is_path_full(const std::string& path) { return !path.empty() && path[0] == '/'; }

namespace {

// What is known of folders, by device and inode (a path may lead to another
// disk later, one mounted over it), for as long as their change time stays:
// an inode number given to a new folder, a folder turned to folding case or
// a folder moved has another.
struct FolderFacts {
	std::pair<time_t, long> changed;
	bool apart = false;   // it tells names apart by letter case
	std::string reached;  // a path to it that its folders list as spelled
};
std::mutex facts_mutex;
std::map<std::pair<dev_t, ino_t>, FolderFacts> folder_facts;

// The facts of folder, forgotten when it changed since; facts_mutex held.
FolderFacts& facts_of(const struct stat& folder)
{
	FolderFacts& f = folder_facts[{folder.st_dev, folder.st_ino}];
	const std::pair<time_t, long> changed{folder.st_ctim.tv_sec, folder.st_ctim.tv_nsec};
	if (f.changed != changed) f = FolderFacts{changed, false, std::string()};
	return f;
}

bool has_ascii_letter(const char* s, size_t n)
{
	for (size_t k = 0; k < n; ++k)
		if ((s[k] >= 'A' && s[k] <= 'Z') || (s[k] >= 'a' && s[k] <= 'z')) return true;
	return false;
}

void turn_case(char* s, size_t n)
{
	for (size_t k = 0; k < n; ++k)
		if ((s[k] >= 'A' && s[k] <= 'Z') || (s[k] >= 'a' && s[k] <= 'z')) s[k] = static_cast<char>(s[k] ^ 0x20);
}

// Whether the folder of a name that stats tells case apart, so that the
// name is an entry as spelled. path ends with the name, which starts at at.
// On a folder that folds case every spelling stats, so the name with each
// letter's case turned must not.
bool tells_case_apart(const struct stat* folder, char* path, size_t at, bool known)
{
	if (known) return true;
	if (folder) {
		std::lock_guard<std::mutex> lock(facts_mutex);
		if (facts_of(*folder).apart) return true;
	}
	const size_t n = strlen(path + at);
	turn_case(path + at, n);
	struct stat st;
	const bool apart = stat(path, &st) != 0 && errno == ENOENT;
	turn_case(path + at, n);
	if (apart && folder) {
		std::lock_guard<std::mutex> lock(facts_mutex);
		facts_of(*folder).apart = true;
	}
	return apart;
}

}  // namespace

void findPath(char* path)
{
	size_t len = strlen(path);
	size_t i = 0;
	// The identity of the folder that holds the component, when known.
	struct stat folder_st;
	bool folder_known = false;
	bool folder_apart = false;  // known to tell case apart
	// Where the last component starts. A scan looks up many files of one
	// folder: one reached before by the same spelling is not walked again.
	size_t leaf = len;
	while (leaf > 0 && path[leaf - 1] == '/') --leaf;
	const bool has_leaf = leaf > 0;
	while (leaf > 0 && path[leaf - 1] != '/') --leaf;
	if (has_leaf && leaf > 0) {
		const char kept = path[leaf];
		path[leaf] = '\0';
		if (stat(path, &folder_st) == 0) {
			std::lock_guard<std::mutex> lock(facts_mutex);
			const FolderFacts& f = facts_of(folder_st);
			if (f.reached == path) {
				i = leaf;
				folder_apart = f.apart;
			}
		}
		path[leaf] = kept;
		folder_known = i == leaf;
	}
	// Whether every component so far is shown to be listed as spelled.
	bool as_listed = i == 0;
	while (i < len) {
		bool first = (i == 0);
		while (i < len && path[i] == '/') ++i;
		if (i >= len) return;
		if (first) folder_known = stat(i == 0 ? "." : "/", &folder_st) == 0;
		if (i == leaf && as_listed && folder_known) {
			std::lock_guard<std::mutex> lock(facts_mutex);
			facts_of(folder_st).reached.assign(path, leaf);
		}
		size_t stop = i;
		while (stop < len && path[stop] != '/') ++stop;
		size_t n = stop - i;
		// The path up to this component, ended there for the while.
		const char kept = path[stop];
		path[stop] = '\0';
		struct stat st;
		const bool stats = stat(path, &st) == 0;
		// A name spelled as its folder lists it needs no listing, and its
		// folder may be one that can be passed through but not read.
		const bool as_spelled = stats && (!has_ascii_letter(path + i, n) ||
											 tells_case_apart(folder_known ? &folder_st : nullptr, path, i, folder_apart));
		path[stop] = kept;
		folder_apart = false;
		if (as_spelled) {
			folder_st = st;
			folder_known = true;
			i = stop;
			continue;
		}
		as_listed = false;
		// The folder that should hold this component: everything before it
		// (adjacent '/' included, which the system reads as one), "/" after a
		// leading '/', or "." for the first component of a relative path.
		const std::string folder = i == 0 ? std::string(".") : std::string(path, i);
		// The exact name when the folder lists it, else the first entry
		// that differs only in case: a folder may hold both.
		std::string other;
		bool exact = false;
		DIR* dir = opendir(folder.c_str());
		while (dirent* e = dir ? readdir(dir) : nullptr) {
			if (strlen(e->d_name) != n || !same_ignoring_case(e->d_name, path + i, n)) continue;
			if (memcmp(e->d_name, path + i, n) == 0) {
				exact = true;
				break;
			}
			if (other.empty()) other = e->d_name;
		}
		if (dir) closedir(dir);
		if (!exact && !other.empty()) {
			memcpy(path + i, other.data(), n);
			folder_known = stat(std::string(path, stop).c_str(), &folder_st) == 0;
		} else if (stats) {
			// Listed as spelled, or the folder cannot be read or lists no
			// such name: it exists as spelled all the same.
			folder_st = st;
			folder_known = true;
		} else {
			return;
		}
		i = stop;
	}
}

void set_path_to_full(std::string& path)
{
	if (path.empty() || path[0] != '/') path = app_path + path;
	if (!g_case_sensitive || path.empty()) return;
	// The walk works on a buffer of the path's own length, so long paths are
	// fixed too and never cut short.
	std::vector<char> buf(path.begin(), path.end());
	buf.push_back('\0');
	findPath(buf.data());
	path.assign(buf.data(), path.size());
}

void get_path_with_path(std::string& out, const std::string& path)
{
	size_t n = path.size();
	if (n == 0) {
		out.clear();
		return;
	}
	size_t s = n - 1;
	if (n > 2 && path[n - 1] == '/') s = n - 2;
	size_t slash = path.rfind('/', s);
	if (slash == std::string::npos)
		out.clear();
	else
		out = path.substr(0, slash + 1);
}

void get_OS_abs_path(os_dir_type kind, std::string& out)
{
	switch (kind) {
	case os_dir_this_app:
		MACIBM_set_app_path(&out, 2);
		return;
	case os_dir_this_exe:
		MACIBM_set_app_path(&out, 1);
		return;
	case os_dir_desktop:
	case os_dir_default_apps:
	case os_dir_prefs: {
		const char* home = getenv("HOME");
		if (!home) return;
		out = std::string(home) + "/";
		if (kind == os_dir_prefs) {
			out += ".aviarix/";
			mkdir(out.c_str(), 0777);  // it usually exists already
		}
		return;
	}
	case os_dir_temp: {
		// A folder of our own, not the shared /tmp: nobody else can place or
		// swap files where we download and unpack.
		std::lock_guard<std::mutex> lock(temp_mutex);
		if (temp_dir.empty() || temp_owner != getpid()) {
			const char* base = getenv("TMPDIR");
			if (!make_temp_dir(base ? base : "") && !make_temp_dir("/tmp")) {
				fprintf(stderr, "Could not make a private temporary folder under %s: %s\n",
					base && *base ? base : "/tmp", strerror(errno));
				return;
			}
			if (!temp_exit_hook) {
				temp_exit_hook = true;
				atexit(remove_temp_at_exit);
			}
		}
		out = temp_dir;
		return;
	}
	}
}

void set_path_to_right_dirchars(std::string& path)
{
	for (char& c : path)
		if (c == ':' || c == '\\') c = '/';
}

int ResolveShortcut(std::string&) { return 0; }

int keep_OS_temp_folder_for(const std::string& path)
{
	std::lock_guard<std::mutex> lock(temp_mutex);
	if (temp_dir.empty() || temp_owner != getpid() || path.compare(0, temp_dir.size(), temp_dir) != 0) return 0;
	temp_dir = std::string();
	return 1;
}
