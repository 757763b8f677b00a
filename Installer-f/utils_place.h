// Putting the files of a plan in place and deleting the ones it drops, on
// worker threads: right before each write or deletion, a look at what is
// there decides whether anything of the user's would be lost. The window's
// thread only hands the work out, asks the user where a look found a
// change, and takes the outcomes; it never waits for a file's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
	WRITE_BLOCKED = 3,  // something of the user's takes the place (plan_refusal)
	WRITE_DAMAGED = 4,  // the delivery is not the listed file (code: the unpacking's error, or 0)
	WRITE_FAILED = 5,   // the rename failed (code)
};

struct place_outcome {
	int verdict = WRITE_WAIT;
	int code = 0;
	std::string path;  // the place, spelled as its folder lists it
};

// Hands out the look and the act for the file of history (one at a time
// per history). file: the staged copy for PLACE_WRITE, the download for
// PLACE_DELIVER (it is consumed), unused for PLACE_DELETE. max_bytes: the
// most a delivery's member may unpack to.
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
// not be followed, or named by a spelling its folder does not list. A
// cancel of the whole installation sets stg.install_error.
void place_begin(int history, int kind, const std::string& file = std::string(), uint64_t max_bytes = UINT64_MAX);
// WRITE_WAIT while the history's work is under way (the question, when a
// look found a change, is asked here), else its outcome, which is then
// forgotten. Called each frame for every history handed out.
int place_collect(int history, place_outcome& out);
// Histories handed out and not yet collected.
int place_under_way();
// Whether the history's look waits a window for its second read; whether
// every history handed out does (nothing else is under way).
bool place_waiting(int history);
bool place_only_waiting();
// The engine's clock (download_time) at which a look that waits for its
// second read is handed out again; 0 when none waits.
double place_next_due();
// Stops: reads under way end, nothing more is written or deleted, staged
// copies are removed, and everything handed out is forgotten. Blocks until
// the workers are idle. With written, the places written meanwhile and not
// collected are appended.
void place_stop(std::vector<std::string>* written = nullptr);
