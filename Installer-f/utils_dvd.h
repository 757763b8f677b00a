// Installing from discs: every file the plan marks is copied from the
// mounted disc on one worker thread and unpacked on one thread per
// processor, checked against its digest and put in place; and the
// two-button question the disc screens ask before they cancel.
#pragma once

#include <cstdint>
#include <string>

#include "Quorvex/UTL/UTL_worker_threads.h"

// Copies and unpacks the current version of one history of sim_info: the
// copy on its first run (on the copy group), the unpack and the digest
// check on its second (on the unpack group). The checked file waits beside
// its place for the main thread, which asks about a file the user changed
// since the scan before it renames it over.
class dvd_unpack_task : public UTL_work_task {
public:
	dvd_unpack_task(int index, const std::string& temp_folder);
	// Logs the task's outcome when log_actions is set (main thread).
	~dvd_unpack_task() override;
	void do_it() override;

	int index;
	int phase = 0;       // 0 until the copy has run, then 1
	std::string source;  // on the disc
	std::string temp;    // where the copy goes: the temporary folder for an
	                     // archive, a hidden name beside final for a plain file
	std::string final;   // the file's place in the installation
	std::string staged;  // the checked new file beside final, once do_it is done
	std::string error;   // empty while all is well
	int result = 0;      // 0, or the failed step's code
	int wrote = 0;       // 1 once the file is in place
	bool damaged = false;  // the disc's copy is not the listed file

protected:
	int task_error(std::string& message) override;

private:
	std::string digest;  // the manifest's checksum, read on the main thread
	bool archive = false;
	uint64_t copy_limit = 0;  // the most bytes the copy may take off the disc
	uint64_t unpack_max = 0;  // the most bytes the archive's member may unpack to
};

// Tasks in flight in each of the disc install's two worker groups (the
// copies off the disc, the unpacking): each archive copied waits in the
// temporary folder until it is unpacked, so at most twice this many lie
// there at once.
constexpr int DVD_TASKS_IN_FLIGHT = 30;

// One frame's step of a disc install. cursor starts at 0 and stays the
// caller's; disc is the number of the disc now mounted. 0 working, 1 every
// file installed, or the user cancelled the whole installation when asked
// about a file changed since the scan (stg.install_error is set then, and
// nothing more is written), 2 the next file lies on another disc (the one
// of the file at cursor), 3 a file failed (install_files_get_error tells
// which). Waits only while a question is asked.
int install_files(int& cursor, int disc);
// Stops a disc install: copies in flight finish and are unpacked and put
// in place (asking about a changed file as install_files does), then the
// workers go. Blocks until then. Always 1.
int install_files_kill();
// The last failure's code, its text into message; both are then cleared.
int install_files_get_error(std::string& message);

// Call before make_dirs when an install starts: forgets what an earlier
// install wrote and notes which of the folders the install will need do not
// exist yet.
void install_files_begin();
// After install_files_kill, when an install is cancelled: deletes the files
// this install wrote, then the folders it made that are left empty. Nothing
// else, so files put into the folder meanwhile and folders that existed
// before survive. Returns how many files were deleted.
int install_files_remove_made();

// The two-button question in window 997. 1 for the first button, 0 for
// the second, 3 when the window stopped being current another way. The
// texts arrive translated.
int abort_alert(std::string message, std::string label1, std::string note1, std::string label2, std::string note2);
