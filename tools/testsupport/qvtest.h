// Helpers for the tests: scratch folders, files, and running code in a
// child process (for anything that ends the process).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace qvt {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;
	// The folder's path, ending in '/'.
	const std::string& path() const { return dir; }
	std::string operator/(const std::string& name) const { return dir + name; }

private:
	std::string dir;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
void remove_tree(const std::string& path);
void make_dirs(const std::string& path);

// One line of a generated release's expected listing (release-gen's
// expected/FOLDER/linux*.txt): digest, size, mode and storage of a path.
struct ListedFile {
	std::string md5, size, mode, storage;
};
// path -> its line.
std::map<std::string, ListedFile> read_release_listing(const std::string& file);
// path -> digest.
std::map<std::string, std::string> read_release_digests(const std::string& file);

struct ChildResult {
	int exit_code = -1;  // -1 when killed by a signal
	int signal = 0;
	std::string out;
	std::string err;
};

// Runs fn in a forked child with stdout and stderr captured. A child whose
// fn returns exits with status 0.
ChildResult run_in_child(const std::function<void()>& fn, int timeout_seconds = 60);

}  // namespace qvt
