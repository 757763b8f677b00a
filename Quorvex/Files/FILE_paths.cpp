#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

bool make_temp_dir(const std::string& base)
{
	if (base.empty() || base[0] != '/') return false;
	std::string tmpl = base;
	while (tmpl.size() > 1 && tmpl.back() == '/') tmpl.pop_back();
	if (tmpl != "/") tmpl += '/';
	tmpl += "aviarix-installer.XXXXXX";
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
	// Depth first, links removed as links and never followed.
	nftw(temp_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
	temp_dir.clear();
}

bool is_path_full(const std::string& path) { return !path.empty() && path[0] == '/'; }

void findPath(char* path)
{
	struct stat st;
	if (stat(path, &st) == 0) return;
	size_t len = strlen(path);
	size_t i = 0;
	std::string folder;
	while (i < len) {
		bool first = (i == 0);
		while (i < len && path[i] == '/') ++i;
		if (i >= len) return;
		// The folder that should hold this component: everything before it
		// (adjacent '/' included, which the system reads as one), "/" after a
		// leading '/', or "." for the first component of a relative path.
		if (first && i == 0)
			folder = ".";
		else
			folder.assign(path, i);
		size_t stop = i;
		while (stop < len && path[stop] != '/') ++stop;
		size_t n = stop - i;
		DIR* dir = opendir(folder.c_str());
		if (!dir) return;
		bool found = false;
		while (dirent* e = readdir(dir)) {
			if (strlen(e->d_name) == n && same_ignoring_case(e->d_name, path + i, n)) {
				memcpy(path + i, e->d_name, n);
				found = true;
				break;
			}
		}
		closedir(dir);
		if (!found) return;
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
