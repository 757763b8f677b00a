// Putting the files of a plan in place and deleting the ones it drops, on
// worker threads: right before each write or deletion, a look at what is
// there decides whether anything of the user's would be lost. The work
// goes on between the window's turns; the window's thread only asks the
// user where a look found a change, and takes the outcomes. It never
// waits for a file's bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Installer-f/utils_forecast.h"

struct UTL_report_text;

// What to do with the file of a history.
enum {
	PLACE_DELETE = 0,   // delete what is at its place
	PLACE_WRITE = 1,    // rename a checked new copy (beside its place) over it
	PLACE_DELIVER = 2,  // unpack a download beside its place, check it against
	                    // the listed digest, then as PLACE_WRITE
};

// What came of it.
enum {
	WRITE_KEEP = 0,     // left as it was (the user's, or the user said keep or cancel)
	WRITE_GO = 1,       // done: written, or deleted (code: the unlink's result)
	WRITE_WAIT = 2,     // under way
	WRITE_BLOCKED = 3,  // something takes the place (plan_refusal says what)
	WRITE_DAMAGED = 4,  // the delivery is not the listed file (code: the unpacking's error, or 0;
	                    // place_unpack_memory_error: it asks for more memory than there is)
	WRITE_FAILED = 5,   // the rename failed, a deletion's look met a limit of this process, or the
	                    // work on it broke off (code)
};

struct place_outcome {
	int verdict = WRITE_WAIT;
	int code = 0;
	std::string path;  // the place, spelled as its folder lists it
	bool kept_at_word = false;  // WRITE_KEEP: the user, asked, said to keep it
	std::string why;  // WRITE_FAILED: how the work broke off, when it did (an exception)
};

// Hands out the look and the act for the file of history (one at a time
// per history). file: the staged copy for PLACE_WRITE, the download for
// PLACE_DELIVER (it is consumed), unused for PLACE_DELETE. With bytes, a
// delivery's download is those, taken from the caller, and file only names
// it (its suffix tells how to unpack it). max_bytes: the most a delivery's
// member may unpack to. Any thread; it reads the history's records, which
// nobody may write meanwhile.
//
// The look: nothing there, or a file whose bytes are a copy of a release
// (of any history that leads to the file), goes. A file changed or made
// since the scan with other bytes, or changing while it is read, is asked
// about before it is replaced, and kept when it was to be deleted; so is
// one whose bytes were never read and are not a copy. A file changed
// within a window before the look is settled by a second read once the
// window has passed since the first (the scan's counts): the same bytes,
// size and modification time on both, or else it is the user's. Where the
// disk keeps no change time of its own the bytes are always read again.
// A link to a file is replaced or removed, never what it leads to; a link
// to a folder, or to what is not there, is the user's: never removed, and
// a write there is refused. So is a place reached through a link that may
// not be followed, or named by a spelling its folder does not list, or
// one the disk takes for the file of another of the release's names that
// the release gives other bytes. Files whose names the disk may take for
// one (plan_name_mates) are put in place one at a time. A cancel of the
// whole installation sets stg.install_error.
void place_begin(int history, int kind, const std::string& file = std::string(), uint64_t max_bytes = UINT64_MAX,
	std::vector<char>* bytes = nullptr);
// WRITE_WAIT while the history's work is under way (the question, when a
// look found a change, is asked here), else its outcome, which is then
// forgotten. The window's thread, each turn, for every history handed out.
int place_collect(int history, place_outcome& out);
// place_collect for any thread, which never asks: an outcome that waits
// for the user's answer stays for place_collect (place_asks).
int place_take(int history, place_outcome& out);
// Whether the history's work is done and waits to be collected.
bool place_done(int history);
// Whether it is done and waits for the user's answer to a question.
bool place_asks(int history);
// Whether the history's look waits a window for its second read.
bool place_waiting(int history);

// How far a delivery's work has come, for the time left: its step, and the
// bytes of its new copy written (unpacked or copied) and read back for its
// check so far.
enum { PLACE_STEP_WAITING = 0, PLACE_STEP_WRITING = 1, PLACE_STEP_CHECKING = 2, PLACE_STEP_DONE = 3 };
struct place_progress {
	int step = PLACE_STEP_WAITING;  // also while it waits for a worker
	uint64_t written = 0, checked = 0;
};
place_progress place_progress_of(int history);
// The workers' paces over the last copies of plain files, unpackings of
// archives and checks of the run: what a file not yet begun will take.
void place_paces(forecast_pace& write_plain, forecast_pace& write_archive, forecast_pace& check);
// How many files the workers take on at once.
int place_workers();
// Work handed out that holds a download or is at a worker: neither done
// nor waiting for its second read.
int place_in_flight();
// The engine's clock (download_time) at which the first look that waits
// for its second read is handed out again; 0 when none waits.
double place_next_due();
// Hands the second reads that are due back to the workers. Any thread.
void place_pump();
// Called, on a worker, each time some work is done or waits: whoever
// waits for the work on another thread is woken.
extern std::atomic<void (*)()> place_work_done;
// Makes the workers now, on the caller's thread, which holds no lock of
// the engine's: a thread that cannot be made is told there.
void place_prepare();
// The limits of this process that other work going on may cause (no
// descriptor or memory left): what meets them is tried again once nothing
// else is at the workers, and met even then it fails its file as this
// machine's fault, never as the download's or the user's.
bool place_limit_error(int code);
// Of those, the memory an unpacking asks for. Met with nothing else at the
// workers, a delivery is WRITE_DAMAGED with it as its code: the size of
// that memory is the archive's choice, so another server's copy may fit
// where this one does not.
bool place_unpack_memory_error(int code);
// Whether work waits for, or is done with, the room the rest leaves: no
// new download should take descriptors or memory meanwhile.
bool place_short_of_room();
// Stops: reads and unpacking under way end, nothing more is written or
// deleted, staged copies are removed, and everything handed out is
// forgotten. Blocks until the workers are idle (within a read's step).
// With written, the histories written meanwhile and not collected are
// appended with their places. The window's thread. The workers' paces
// (place_paces) are forgotten too.
void place_stop(std::vector<std::pair<int, std::string>>* written = nullptr);
// Whether a stop is under way.
bool place_stopping();
// The program's end, however it comes (exit, a fatal alert, the display
// gone): feeder (what hands out work; null keeps the last one given)
// stops first, then the workers; from then on nothing is handed out and
// no worker is made. Registered once, at the first use of the workers or
// of this.
void place_end_at_exit(void (*feeder)());
// Whether the program's end has begun.
bool place_ending();
// Where the history's work stands, in a few words, and the workers' tasks
// in a line: for download_report, from any thread or a signal handler.
// Neither allocates or waits long for the lock (a lock that stays held is
// named instead).
const char* place_where(int history);
void place_report(UTL_report_text& r);
// Tests: called on the worker at each step of a history's work (0 before
// the look, 1 right before the rename or unlink).
extern void (*place_step_hook)(int history, int step);
