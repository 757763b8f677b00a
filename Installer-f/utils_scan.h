// The installation scan: which installed files match the manifest, by MD5
// digest (or, for the disc scenery screens, by existence), on a group of
// worker threads driven once per frame.
#pragma once

#include <sys/stat.h>

#include <string>

#include "Quorvex/UTL/UTL_installer.h"
#include "Quorvex/UTL/UTL_worker_threads.h"

// Checks the current versions of histories [first, last) of sim_info
// against the installation folder dest_dir_path: local_checksum becomes
// the file's digest, or "NONE" when it is missing or cannot be read (then
// local_error says why), and is_current says whether it equals checksum;
// local_seen and the size, time and inode record what was there. Histories
// that fail the install filter are left alone.
class checksum_task : public UTL_work_task {
public:
	checksum_task(int first, int last, int exists_only);
	void do_it() override;

	int first;
	int last;         // one past the batch's last history
	int exists_only;  // only test that each file exists

protected:
	// A checksum task never fails: what it found is in the run fields.
	int task_error(std::string& message) override;
};

// One frame's step of a scan: hands out batches of ten histories while the
// worker group has room and collects finished ones; never waits. cursor
// (0 before the first call of a scan) counts the histories handed out,
// progress is their share. 1 once every batch is done, else 0.
int checksum_directory(int& cursor, int exists_only, float& progress);
// Stops a running scan: waits for the batches already handed out, then
// removes the workers. Always 1.
int checksum_directory_kill();
// The full path that every look at and deletion of the manifest path path
// (relative to dest_dir_path) touches: a relative installation folder lies
// under the program's folder, and each component takes the spelling its
// folder lists, the exact one first, else one that differs only in case.
// Two paths that lead to one entry of a folder so become one path.
std::string install_path(const std::string& path);
// The file a write to full (a path install_path gave) replaces: full
// itself, or the file that a link there leads to, so that the link (the
// user's) stays. As root, a link is followed only where its owner could
// write the file anyway (owned by root or by the file's owner).
std::string write_target(const std::string& full);
// write_target(install_path(path)).
std::string install_write_path(const std::string& path);
// The folder of a path, up to and including its last '/'; a '/' at the
// very end does not count. Empty when there is none.
std::string folder_of_path(const std::string& path);
// A path with empty and "." components dropped; with fold, also with its
// ASCII letters in lower case.
std::string path_key(const std::string& path, bool fold);
// A file changed less than this long before the scan looked is read again
// before a write: a file system may keep its times in steps of up to two
// seconds, and the kernel stamps changes from a clock that lags by a tick.
constexpr long long SCAN_RACY_SECONDS = 3;
// The clock that change times are stamped from, in ns.
long long scan_clock_ns();
// Whether the file changed within SCAN_RACY_SECONDS before looked_ns (the
// clock as the look at it began): an edit after the look may then leave
// its status as it was.
bool changed_shortly_before(const struct stat& st, long long looked_ns);
// Records in the run fields what a look at the file, begun at looked_ns,
// found (local_seen 2); read: its bytes were read for local_checksum.
void scan_record(file_version_struct& v, const struct stat& st, long long looked_ns, bool read = true);
// Whether st is the file as the scan recorded it: same device, inode,
// size, modification and change times, and not changed so shortly before
// the scan that an edit could hide in the same time step.
bool scan_unchanged(const file_version_struct& v, const struct stat& st);
// Whether two looks saw the same file, unchanged in between.
bool same_status(const struct stat& a, const struct stat& b);
// Why a file that is there cannot be read (an errno value; EIO when it
// opens but cannot be read all the same).
int scan_read_error(const std::string& path);
// The highest version of the history at path (the manifest's relative
// path) whose checksum the installed copy matched in the last scan; 0 for
// none.
int highest_known_version(const std::string& path);
