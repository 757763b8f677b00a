// What the installer knows about a release: the records of one manifest and
// of the download servers, and the readers of the server list and of the
// manifest ("directory.txt").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One version of one file, as one FILE line of the manifest gives it, plus
// the fields the scan, the plan and the downloads fill in later.
struct file_version_struct {
	int platform = 0;     // 0 all, 1 Macintosh, 2 Windows, 3 Linux
	int class_bits = 0;   // 0x10 regional scenery, 0x20 global scenery
	int compression = 0;  // 0x40 zip, 0x80 7z, 0 plain
	int version = 0;
	float download_kb = 0;
	float installed_kb = 0;
	std::string checksum;  // 32 lower-case hex digits, or "GONE"
	std::string path;      // relative to the installation folder
	int disc = -1;
	int is_scenery = 0;
	// 10-degree tiles, inclusive: longitude 0 to 35, latitude 0 to 17. As
	// read, unchecked: whoever indexes a grid with them clips them first.
	int lon_lo = 0;
	int lat_lo = 0;
	int lon_hi = 0;
	int lat_hi = 0;

	// Run fields.
	std::string local_checksum;  // "NONE" when missing or unreadable
	int is_current = 0;
	// What the scan saw at the path, so that a later write can tell whether
	// the file changed since: 0 not scanned, 1 nothing there, 2 a file. For
	// a file, its size, modification and change times, device and inode,
	// and the error that kept it from being read (0 when its digest was
	// taken). local_racy: it changed so shortly before the scan looked that
	// a later edit may leave all of these as they were.
	int local_seen = 0;
	long long local_size = 0;
	long long local_mtime_ns = 0;
	long long local_ctime_ns = 0;
	unsigned long long local_dev = 0;
	unsigned long long local_inode = 0;
	int local_racy = 0;
	int local_error = 0;
	// 1 when local_checksum was read from the file's bytes (an existence-only
	// scan copies the listed word instead); local_looked_at, the engine's
	// clock in seconds once that look's read was done.
	int local_read = 0;
	double local_looked_at = 0;
	// The path the scan looked at, spelled as its folders list it; the entry
	// it leads to (the real folder that holds it and its name, or, where
	// nothing is there, the real folder that would hold it and the rest of
	// the path), so that histories whose entries are one are one file; and 1
	// when the path is a symbolic link, which a write replaces and a
	// deletion removes, never what it leads to.
	std::string local_path;
	std::string local_entry;
	int local_found = -1;  // how the path was found (FILE_PATH_*), -1 not yet
	int local_link = 0;
	// The error a write there would meet when something of the user's
	// takes the place: a folder or a link to one (EISDIR), a link to what
	// is not there (ENOENT); else 0.
	int local_taken = 0;
	int install = 0;
	int remove = 0;
	float progress_start = 0;
};

// Every version of one path, in manifest order; the last is the current one.
struct file_history_struct {
	std::vector<file_version_struct> versions;
	// Run fields of the plan: the history that decides for the file this
	// one leads to (itself when it is alone; -1 for one the engine leaves
	// alone), and whether other histories lead to that file too.
	int same_file = -1;
	int shares_file = 0;
};

struct sim_info_struct {
	// 1000 or 1004 once read, 0 when cleared or not read, -1 while fetching.
	int format_version = 0;
	std::string source_root;     // a disc's mount point, ending in '/'
	std::string version_folder;  // no trailing '/'
	std::vector<std::string> disc_lines;
	std::vector<file_history_struct> files;
	int product_kind = 0;

	void clear();
};

struct UTL_server_info {
	std::string host;
	std::string path;  // begins and ends with '/'
	std::string name;
};

struct UTL_server_info_list {
	int valid = 0;  // the header version of the last list read, or 0
	std::string beta_folder;
	std::string final_folder;
	int beta_version = 0;
	int final_version = 0;
	std::string beta_installer_word;
	std::string beta_installer_rest;
	std::string final_installer_word;
	std::string final_installer_rest;
	std::vector<UTL_server_info> servers;
};

// Most servers "--server_clone" may bring the list to.
enum { UTL_MAX_SERVERS = 64 };

// Reads a server list, then applies "--install_name", "--server",
// "--add_server" and "--server_clone" (which adds copies of the first
// server, up to UTL_MAX_SERVERS in all). 0 read, 3 cannot be opened (with
// os_error, the system's reason), 5 wrong header.
int UTL_read_server_list(const std::string& path, UTL_server_info_list& list, int* os_error = nullptr);

// One frame's step of downloading the server list from the maker's web
// server into temp_path on HTTP stream 0, then reading it: 2 still
// running, 4 the download failed, else UTL_read_server_list's result (with
// os_error as there). A list longer than UTL_SERVER_LIST_MAX_BYTES fails.
int UTL_download_server_list(UTL_server_info_list& list, int* os_error = nullptr);
constexpr int64_t UTL_SERVER_LIST_MAX_BYTES = 1 << 20;

// Reads a manifest into info's files and format_version (and product_kind
// when the file names one). 0 read, 3 cannot be opened (with os_error,
// the system's reason), 5 wrong header.
int UTL_read_directory(const std::string& path, sim_info_struct& info, int* os_error = nullptr);

// 1 when the last component of path names a 10-degree tile ("+47-122.dsf",
// "+40-130/"); then *lon is 0 to 35 and *lat 0 to 17.
int find_sector(int* lon, int* lat, std::string path);

// The 19-character relative path of the 1-degree tile file holding the
// point: latitude 47, longitude -122 gives "+40-130/+47-122.dsf".
void return_latlon_str_dsf(int lat, int lon, std::string* out);
