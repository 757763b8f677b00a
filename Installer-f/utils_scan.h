// The installation scan: which installed files match the manifest, by MD5
// digest (or, for the disc scenery screens, by existence), on a group of
// worker threads driven once per frame.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Quorvex/UTL/UTL_installer.h"
#include "Quorvex/UTL/UTL_worker_threads.h"

struct UTL_report_text;

// Checks the current versions of histories [first, last) of sim_info
// against the installation folder dest_dir_path: local_checksum becomes
// the file's digest, or "NONE" when it is missing or cannot be read (then
// local_error says why), and is_current says whether it equals checksum;
// local_seen, local_path, local_entry, local_link and the size, time and
// inode record what was there. A path through a link that may not be
// followed, or to an entry its folder lists under no spelling that folds
// alike, reads as missing. Histories the engine leaves alone are skipped.
class checksum_task : public UTL_work_task {
public:
	// looked_ns: the time of day as the batch was handed out, where the
	// window of recent changes ends (a read that starts later must not
	// move it past an edit made meanwhile).
	checksum_task(int first, int last, int exists_only, long long looked_ns);
	void do_it() override;

	int first;
	int last;         // one past the batch's last history
	int exists_only;  // only test that each file exists
	long long looked_ns;
	// Once done: the histories whose file a limit of this process kept
	// from being read (scan_limit_error), in order.
	std::vector<int> limited;

protected:
	// A checksum task never fails: what it found is in the run fields.
	int task_error(std::string& message) override;
};

// One frame's step of a scan: hands out batches of ten histories while the
// worker group has room and collects finished ones; never waits. cursor
// (0 before the first call of a scan) counts the histories handed out,
// progress is their share. Once every batch is done, the files a limit of
// this process kept from being read are read again, one at a time by one
// worker, with every other descriptor of the scan closed. 1 once all is
// done, else 0.
int checksum_directory(int& cursor, int exists_only, float& progress);
// After a scan: 0, or the limit error (EMFILE, ENFILE, ENOMEM) that still
// kept a file from being read when it was read again alone, with its full
// path in path. Such a file may hold anything: no plan may be made.
int scan_limit_failure(std::string* path = nullptr);
// Called on the worker right before the files that a limit kept from
// being read are read again; null but in tests.
extern void (*scan_reread_hook)();
// The descriptors this process holds (how many folders a scan keeps open
// follows from it); -1 when none is left to count them.
int scan_descriptors_in_use();
// True while a stop of the running scan waits for its workers.
bool scan_stopping();
// Stops a running scan: waits for the batches already handed out, then
// removes the workers. Always 1.
int checksum_directory_kill();
// The scan under way in a line, for download_report (any thread or a
// signal handler; nothing when no scan runs).
void scan_report(UTL_report_text& r);
// The full path that every look at and deletion of the manifest path path
// (relative to dest_dir_path) touches: a relative installation folder lies
// under the program's folder, and each component takes the spelling its
// folder lists for the entry the disk opens under it (FILE_resolve_path).
// With found, how the walk ended (FILE_PATH_FOUND, _MISSING or _UNKNOWN).
std::string install_path(const std::string& path, int* found = nullptr);
// Whether every link on the way from the installation folder to full (a
// path install_path gave; with leaf, full itself too) may be followed:
// always, but as root, where only a link that root or the owner of the
// folder holding it owns leads on (the kernel's rule for protected links),
// since anyone else's could aim a write, a deletion or a read where its
// owner may not. When one may not, why says which.
bool links_allowed(const std::string& full, std::string* why = nullptr, bool leaf = false);
// The entry of a folder that full (from install_path, found as it said)
// leads to: the real folder that holds what is there and its name (a link
// there is an entry of its own, since a write replaces it; a link to a
// folder on the way leads on), or, while nothing is, the real folder that
// would hold it and the rest of the path as given: whether another
// spelling of it is one entry with it only the disk can tell, once one of
// them is there. With straight: whether the way to that folder leads
// through no link.
std::string entry_key(const std::string& full, int found, bool* straight = nullptr);
// What of the user's takes the place of a file (full, from install_path),
// in the user's words ("a folder", "a link to a folder", "a link to a place
// that is not there"), with the error a write there meets in code; empty
// when nothing does. A link to a file takes nothing: a write replaces it.
std::string place_taken_by(const std::string& full, int* code);
// The folder of a path, up to and including its last '/'; a '/' at the
// very end does not count. Empty when there is none.
std::string folder_of_path(const std::string& path);
// A path with empty and "." components dropped; with fold, also with its
// letters folded as disks that ignore case fold them.
std::string path_key(const std::string& path, bool fold);
// A file changed less than this long before the scan looked is read again
// before a write: a file system may keep its times in steps of up to two
// seconds, and the kernel stamps changes from a clock that lags by a tick.
constexpr long long SCAN_RACY_SECONDS = 3;
// The time of day that change times are stamped from, in ns
// (download_wall_ns).
long long scan_clock_ns();
// A file time in ns.
long long scan_ns_of(const timespec& t);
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
// Whether two looks close together saw the same file, not written in
// between: device, inode, size and modification time. Not the change
// time: replacing a hard link's twin moves it while the bytes stay.
bool same_status(const struct stat& a, const struct stat& b);
// Why a file that is there cannot be read (an errno value; EIO when it
// opens but cannot be read all the same).
int scan_read_error(const std::string& path);
// Whether a read failed for a limit of this process (descriptors or
// memory), not for anything of the file's: such a file may hold anything,
// and is read again once the limit allows, never taken for the user's.
inline bool scan_limit_error(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM; }
// The highest version of the history at path (the manifest's relative
// path) whose checksum the installed copy matched in the last scan; 0 for
// none.
int highest_known_version(const std::string& path);
