#include "Installer-f/utils_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/UTL/UTL_worker_threads.h"

namespace {

// A look's own verdict while the user has not answered it yet.
constexpr int WRITE_ASK = 100;

// Set while everything handed out is being stopped.
std::atomic<bool> stopping{false};

long long ns_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// A read of a file's bytes by a look: what it found, and when on the
// engine's clock (for a read the scan or an earlier look made: once it was
// done, so that a second read a window later begins a window after it).
struct file_read {
	std::string digest;
	long long size = 0, mtime_ns = 0;
	double at = 0;
};

// The same bytes, not written in between. The change time is left out
// (replacing a hard link of the file moves it), and so is the inode: some
// disks number a file anew once it left the kernel's cache.
bool same_read(const file_read& a, const file_read& b)
{
	return a.digest == b.digest && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// Nothing wrote the file within a window before the look: a write under
// way moves the modification time (one that puts it back comes last).
bool written_long_before(const struct stat& st, long long looked_ns)
{
	const long long m = ns_of(st.st_mtim);
	return m <= looked_ns && m + SCAN_RACY_SECONDS * 1000000000LL < looked_ns;
}

// One history's look and act, on a worker. Everything it needs is copied
// in on the window's thread; it touches no record of the manifest.
class place_task : public UTL_work_task {
public:
	int history = 0;
	int kind = PLACE_DELETE;
	std::string root;  // the installation folder
	file_version_struct v;  // the current version as the plan left it
	std::string file;       // the staged copy, or the download
	uint64_t max_bytes = UINT64_MAX;
	std::vector<std::string> release;  // digests of the release's copies of the file
	bool answered = false;  // the user said to act: no look
	bool has_earlier = false;
	file_read earlier;  // the read a second one is compared with
	long long looked_ns = 0;  // the time of day, and the engine's clock, as it was handed out
	double at = 0;

	int verdict = WRITE_KEEP;
	int code = 0;
	std::string place;   // found on the first run
	std::string staged;  // the new copy beside the place, while it is there
	std::string note;    // lines for the log
	std::string why;     // a refusal's reason
	std::string digest;  // what the look read, for the question
	bool earlier_is_this = false;  // the wait compares with this run's read
	bool consumed = false;         // the download was unpacked and deleted
	int expanded = -1;             // the unpacking's result, for the log

	void do_it() override;

private:
	bool find_place();
	bool stage();
	int look();
	int look_at_entry();
	int settle(const file_read& now);
	void act();
	int refuse(int error, const std::string& reason);
	bool release_copy(const std::string& d) const { return std::find(release.begin(), release.end(), d) != release.end(); }
};

int place_task::refuse(int error, const std::string& reason)
{
	code = error;
	why = reason;
	if (kind == PLACE_DELETE) {
		note += "Keeping " + place + ": " + reason + ".\n";
		return WRITE_KEEP;
	}
	note += "Not installing " + v.path + ": " + reason + ".\n";
	return WRITE_BLOCKED;
}

// The place, spelled as its folder lists it; false when it may not be
// touched (verdict set).
bool place_task::find_place()
{
	if (!place.empty()) return true;
	// The place the scan found stands, as long as it is what the scan
	// found: a folder need not be listed again for every file of it that
	// the run changes.
	struct stat st;
	const bool there = !v.local_path.empty() && lstat(v.local_path.c_str(), &st) == 0;
	const bool still_missing = !v.local_path.empty() && !there && errno == ENOENT &&
		stat(folder_of_path(v.local_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
	if ((v.local_found == FILE_PATH_FOUND && there) || (v.local_found == FILE_PATH_MISSING && still_missing)) {
		place = v.local_path;
	} else {
		place = root + v.path;
		if (FILE_resolve_path(place) == FILE_PATH_UNKNOWN) {
			verdict = refuse(EEXIST, "its folder holds an entry that the disk takes for it under another name");
			return false;
		}
	}
	std::string reason;
	if (!links_allowed(place, &reason)) {
		verdict = refuse(EACCES, reason);
		return false;
	}
	return true;
}

// Unpacks or copies the download beside the place under a hidden name and
// checks it; false when it is not the listed file (verdict set).
bool place_task::stage()
{
	// Only the member the manifest names is written: whatever else an
	// archive holds could not be checked.
	const std::string leaf = v.path.substr(v.path.rfind('/') + 1);
	const int r = stage_download(file, place, leaf, staged, max_bytes);
	expanded = r;
	consumed = true;
	if (r) {
		verdict = WRITE_DAMAGED;
		code = r;
		return false;
	}
	std::string got;
	const int m = calc_resolved_file_md5(staged, got, nullptr, &stopping);
	if (m != 0 || got != v.checksum) {
		unlink(staged.c_str());
		staged.clear();
		verdict = m == ECANCELED ? WRITE_KEEP : WRITE_DAMAGED;
		code = 0;
		return false;
	}
	return true;
}

// What is at the place, before any byte is read: WRITE_GO or a refusal
// when that settles it, else -1 (the bytes decide).
int place_task::look_at_entry()
{
	struct stat st;
	if (lstat(place.c_str(), &st) != 0) return WRITE_GO;  // nothing there to lose
	if (kind == PLACE_DELETE && S_ISDIR(st.st_mode)) return WRITE_GO;  // no file there to lose
	int taken = 0;
	std::string what = place_taken_by(place, &taken);
	// A link that led to a file when the plan was made is the one it
	// replaces or removes, also once that file is gone (deleted by the
	// run, as the release dropped it).
	if (taken == ENOENT && v.local_link && !v.local_taken) what.clear();
	// The user's folder, or link to one (or to one on a disk that is not
	// there now), stays, whatever the release puts in its place.
	if (!what.empty()) return refuse(taken, kind == PLACE_DELETE ? "it is " + what : what + " is in its place");
	// A link to a file goes; what it leads to stays as it is.
	if (S_ISLNK(st.st_mode)) return WRITE_GO;
	if (!v.local_seen) return WRITE_GO;  // nothing to compare with
	// As the plan saw it, answers included: only where the scan read the
	// bytes and the disk would show an edit since in the file's change time.
	if (v.local_read && scan_unchanged(v, st) && FILE_keeps_change_time(place)) return WRITE_GO;
	return -1;
}

// A file whose bytes are the release's, written just before the look:
// settled once the same bytes of the same file are read again a window
// after an earlier read (the scan's, or this look's own first). WRITE_GO,
// WRITE_WAIT, or WRITE_KEEP when it was written between two reads.
int place_task::settle(const file_read& now)
{
	const bool scan_read = !has_earlier && v.local_read && v.local_seen == 2;
	file_read e = earlier;
	if (scan_read) {
		e.digest = v.local_checksum;
		e.size = v.local_size;
		e.mtime_ns = v.local_mtime_ns;
		e.at = v.local_looked_at;
	}
	if ((has_earlier || scan_read) && same_read(e, now)) {
		if (at - e.at >= SCAN_RACY_SECONDS) return WRITE_GO;
		earlier = e;
		earlier_is_this = false;
	} else if (has_earlier) {
		return WRITE_KEEP;  // an edit under way
	} else {
		earlier = now;
		earlier_is_this = true;
	}
	has_earlier = true;
	return WRITE_WAIT;
}

int place_task::look()
{
	if (const int verdict = look_at_entry(); verdict >= 0) return verdict;
	// Read again; a file that changes while it is read is the user's.
	digest = "NONE";
	struct stat before, after;
	before.st_ino = 0;
	const int r = calc_resolved_file_md5(place, digest, &before, &stopping);
	if (r == ECANCELED) return WRITE_KEEP;
	const int error = r == 0 ? 0 : scan_read_error(place);
	const bool steady = before.st_ino != 0 && stat(place.c_str(), &after) == 0 && same_status(before, after);
	// Bytes the scan read and the plan answered for, or a copy of a release.
	bool ours = !error && steady && ((v.local_read && digest == v.local_checksum) || release_copy(digest));
	if (ours && !written_long_before(after, looked_ns)) {
		const int settled = settle({digest, after.st_size, ns_of(after.st_mtim), at});
		if (settled == WRITE_WAIT) return WRITE_WAIT;
		ours = settled == WRITE_GO;
	}
	if (ours) return WRITE_GO;  // nothing of the user's is lost

	if (error) note += "File: " + place + " cannot be read: " + error_str(error) + ".\n";
	if (kind == PLACE_DELETE) {
		note += "Keeping " + place +
			(v.local_read ? ": it changed since the scan.\n" : ": it is not a copy of the release.\n");
		return WRITE_KEEP;
	}
	return WRITE_ASK;
}

void place_task::act()
{
	if (kind == PLACE_DELETE) {
		code = unlink(place.c_str()) == 0 ? 0 : errno;
		verdict = WRITE_GO;
		return;
	}
	// Over a link, the link itself is replaced.
	if (rename(staged.c_str(), place.c_str()) != 0) {
		code = errno;
		unlink(staged.c_str());
		verdict = WRITE_FAILED;
	} else {
		verdict = WRITE_GO;
	}
	staged.clear();
}

void place_task::do_it()
{
	note.clear();
	if (kind == PLACE_WRITE && staged.empty() && !file.empty()) staged = file;
	if (stopping) {
		verdict = WRITE_KEEP;
		return;
	}
	if (!find_place()) return;
	if (kind == PLACE_DELIVER && staged.empty() && !stage()) return;
	if (!answered) {
		verdict = look();
		if (verdict != WRITE_GO) return;
	}
	if (stopping) {
		verdict = WRITE_KEEP;
		return;
	}
	act();
}

// ---------------------------------------------------------------------------
// On the window's thread.

UTL_worker_threads* workers = nullptr;
pid_t workers_owner = 0;  // a forked child has none of the threads
std::deque<place_task*> queued;      // handed out, waiting for a free worker
std::map<int, place_task*> waiting;  // waiting for a second read
std::map<int, place_task*> finished;  // done, not yet collected
std::map<int, int> under_way;        // history -> 1 while handed out

double due_of(const place_task* t) { return t->earlier.at + SCAN_RACY_SECONDS; }
// The earliest of those, once known, and whose it is.
double earliest_due = 0;
int earliest_history = -1;

// Removes what a task leaves that is not the user's.
void discard(place_task* t)
{
	if (!t->staged.empty()) unlink(t->staged.c_str());
	if (t->kind == PLACE_DELIVER && !t->consumed && !t->file.empty()) unlink(t->file.c_str());
	delete t;
}

void take_retired()
{
	if (!workers) return;
	while (UTL_work_task* done = workers->check_retired_tasks()) {
		place_task* t = static_cast<place_task*>(done);
		if (t->verdict == WRITE_WAIT) {
			if (t->earlier_is_this) t->earlier.at = download_time();
			if (!t->note.empty()) xer << t->note;
			t->note.clear();
			waiting[t->history] = t;
			if (earliest_due > 0 && due_of(t) < earliest_due) {
				earliest_due = due_of(t);
				earliest_history = t->history;
			}
		} else {
			finished[t->history] = t;
		}
	}
}

// Hands out what waits for a worker, the second reads that are due first
// (looked through only once the earliest is due: many may wait).
void feed()
{
	const double now = download_time();
	if (!waiting.empty() && place_next_due() <= now)
		for (auto it = waiting.begin(); it != waiting.end();) {
			if (due_of(it->second) <= now) {
				if (it->first == earliest_history) earliest_due = 0;
				queued.push_back(it->second);
				it = waiting.erase(it);
			} else {
				++it;
			}
		}
	if (queued.empty()) return;
	if (!workers) {
		static const int threads = std::max(1, UTL_count_processors());
		workers = new UTL_worker_threads(threads, 4 * threads);
		workers_owner = getpid();
		// Whatever way the program ends, nothing is left half done.
		static const bool stop_at_exit = std::atexit([] { place_stop(); }) == 0;
		(void)stop_at_exit;
	}
	const long long wall = scan_clock_ns();
	while (!queued.empty() && workers->has_free_slot()) {
		place_task* t = queued.front();
		queued.pop_front();
		t->at = now;
		t->looked_ns = wall;
		workers->enqueue_task(t);
	}
}

void pump()
{
	take_retired();
	feed();
	// The workers' results are taken each turn: keep the turns coming.
	if (!under_way.empty()) WIN_frame_lively();
	// No threads are kept while nothing is under way.
	if (under_way.empty() && workers && workers->count_total_tasks() == 0) {
		delete workers;
		workers = nullptr;
	}
}

}  // namespace

void place_begin(int history, int kind, const std::string& file, uint64_t max_bytes)
{
	place_task* t = new place_task;
	t->history = history;
	t->kind = kind;
	t->root = dest_dir_path;
	t->v = sim_info.files[history].versions.back();
	t->file = file;
	t->max_bytes = max_bytes;
	t->release = release_digests(history);
	under_way[history] = 1;
	queued.push_back(t);
	pump();
}

int place_collect(int history, place_outcome& out)
{
	pump();
	auto it = finished.find(history);
	if (it == finished.end()) return WRITE_WAIT;
	place_task* t = it->second;
	finished.erase(it);
	if (!t->note.empty()) xer << t->note;
	if (t->expanded >= 0 && stg.log_actions)
		xer << "EXPANDING file " << dest_dir_path + t->v.path << ", with result=" << t->expanded << ".\n";
	file_version_struct& v = sim_info.files[history].versions.back();
	if (t->verdict == WRITE_ASK) {
		const int answer = plan_ask_changed(t->place, false, v.checksum, t->digest, "  (changed since the scan)");
		if (answer == 1 && !stopping) {
			t->answered = true;
			queued.push_back(t);
			pump();
			return WRITE_WAIT;
		}
		if (answer < 0) {
			xer << "The installation was cancelled at " << t->place << ".\n";
			stg.install_error = 1;
		} else {
			v.install = 0;
		}
		t->verdict = WRITE_KEEP;
	}
	if (t->verdict == WRITE_KEEP && t->kind == PLACE_DELETE) v.remove = 0;
	if (t->verdict == WRITE_BLOCKED) plan_refuse(history, t->code, t->why);
	out.verdict = t->verdict;
	out.code = t->code;
	out.path = t->place;
	under_way.erase(history);
	discard(t);
	pump();
	return out.verdict;
}

int place_under_way() { return static_cast<int>(under_way.size()); }

bool place_waiting(int history) { return waiting.count(history) != 0; }

bool place_only_waiting() { return !under_way.empty() && waiting.size() == under_way.size(); }

double place_next_due()
{
	// Every wait is a window from a read's end, and reads end in the order
	// they are taken: the earliest is worth keeping.
	if (waiting.empty()) return 0;
	if (earliest_due <= 0) {
		earliest_due = 0;
		for (const auto& [history, t] : waiting)
			if (earliest_due == 0 || due_of(t) < earliest_due) {
				earliest_due = due_of(t);
				earliest_history = history;
			}
	}
	return earliest_due;
}

void place_stop(std::vector<std::string>* written)
{
	if (workers && workers_owner != getpid()) {
		// A forked child: the threads and their work are the parent's.
		workers = nullptr;
		finished.clear();
		waiting.clear();
		queued.clear();
		under_way.clear();
		return;
	}
	stopping = true;
	if (workers) {
		while (workers->count_total_tasks() > 0) {
			UTL_work_task* done = workers->wait_retired_tasks();
			if (!done) break;
			place_task* t = static_cast<place_task*>(done);
			finished[t->history] = t;
		}
		delete workers;
		workers = nullptr;
	}
	for (auto& [history, t] : finished) {
		if (written && t->verdict == WRITE_GO && t->kind != PLACE_DELETE) written->push_back(t->place);
		discard(t);
	}
	for (auto& [history, t] : waiting) discard(t);
	for (place_task* t : queued) discard(t);
	finished.clear();
	waiting.clear();
	queued.clear();
	under_way.clear();
	earliest_due = 0;
	stopping = false;
}
