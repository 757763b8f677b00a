// The installation scan: which installed files match the manifest, by MD5
// digest (or, for the disc scenery screens, by existence), on a group of
// worker threads driven once per frame.
#pragma once

#include <string>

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
// Why a file that is there cannot be read (an errno value; EIO when it
// opens but cannot be read all the same).
int scan_read_error(const std::string& path);
// The highest version of the history at path (the manifest's relative
// path) whose checksum the installed copy matched in the last scan; 0 for
// none.
int highest_known_version(const std::string& path);
