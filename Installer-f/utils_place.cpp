#include "Installer-f/utils_place.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_report.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/UTL/UTL_worker_threads.h"

std::atomic<void (*)()> place_work_done{nullptr};
void (*place_step_hook)(int history, int step) = nullptr;

namespace {

// A step's result when the work goes on to the next step.
constexpr int GO_ON = -1;
// A look's result when the file's bytes must decide.
constexpr int READ_BYTES = -2;
// A look's own verdict while the user has not answered it yet.
constexpr int WRITE_ASK = 100;
// A step met a limit of this process (descriptors, memory): the work is
// handed out again once the workers have nothing else to do.
constexpr int WRITE_AGAIN = 101;


// Set while everything handed out is being stopped.
std::atomic<bool> stopping{false};
// Set once the program ends: nothing is handed out any more.
std::atomic<bool> ending{false};
// What hands the workers their work, stopped first at the program's end.
std::atomic<void (*)()> end_feeder{nullptr};
// Set on a worker thread: an end that comes from there cannot wait for it.
thread_local bool on_worker = false;

// A read of a file's bytes by a look: what it found, and when on the
// engine's clock (for a read the scan or an earlier look made: once it was
// done, so that a second read a window later begins a window after it).
struct file_read {
	std::string digest;
	long long size = 0, mtime_ns = 0;
	double at = 0;
};

// When a second read of r is due: a window after it. Both the wait and the
// look that ends it take this same sum, so that a clock that stops right on
// it (a test's) sees the window passed, however the sum rounds.
double second_read_due(const file_read& r) { return r.at + SCAN_RACY_SECONDS; }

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
	const long long m = scan_ns_of(st.st_mtim);
	return m <= looked_ns && m + SCAN_RACY_SECONDS * 1000000000LL < looked_ns;
}

// Another of the release's names that the disk may take for this one's,
// with the place it was to go and the bytes the release gives it.
struct name_mate {
	std::string path, place, checksum;
};

// One history's look and act, on a worker. Everything it needs is copied
// in when it is handed out; it touches no record of the manifest.
class place_task : public UTL_work_task {
public:
	int history = 0;
	int kind = PLACE_DELETE;
	int lane = -1;     // the first history of its name mates; -1 alone
	std::string root;  // the installation folder
	file_version_struct v;  // the current version as the plan left it
	std::string file;       // the staged copy, or the download
	bool in_memory = false;  // the download is bytes; file only names it
	std::vector<char> bytes;
	uint64_t max_bytes = UINT64_MAX;
	std::vector<std::string> release;  // digests of the release's copies of the file
	std::vector<name_mate> mates;
	bool answered = false;  // the user said to act: no look
	bool has_earlier = false;
	file_read earlier;  // the read a second one is compared with
	long long looked_ns = 0;  // the time of day, and the engine's clock, as it was handed out
	double at = 0;
	double due = 0;  // while it waits: when its second read is

	int verdict = WRITE_KEEP;
	int code = 0;
	std::string place;   // found on the first run
	std::string staged;  // the new copy beside the place, while it is there
	std::string note;    // lines for the log
	std::string why;     // a refusal's reason
	std::string digest;  // what the look read, for the question
	bool earlier_is_this = false;  // the wait compares with this run's read
	bool consumed = false;         // the download was unpacked and deleted
	bool checked = false;          // the staged copy is the listed file
	bool alone = false;            // handed out again with nothing else at the workers
	int expanded = -1;             // the unpacking's result, for the log
	// How far its unpacking and check have come, for the time left (any
	// thread reads them).
	std::atomic<int> step{PLACE_STEP_WAITING};
	std::atomic<uint64_t> written{0}, read_back{0};

	void do_it() override;

private:
	int work();
	int find_place();
	int stage();
	int look();
	int look_at_entry();
	int settle(const file_read& now);
	int act();
	int refuse(int error, const std::string& reason);
	int limited(int error, const std::string& what);
	bool release_copy(const std::string& d) const { return std::find(release.begin(), release.end(), d) != release.end(); }
};

// The task on this worker whose bytes FILE_count_bytes counts.
thread_local place_task* counted = nullptr;
void count_written(size_t n) { counted->written.fetch_add(n, std::memory_order_relaxed); }
void count_checked(size_t n) { counted->read_back.fetch_add(n, std::memory_order_relaxed); }

// The workers' pace over their last copies, unpackings and checks, a cost
// per file apart. A check's seconds are the worker's own processor time:
// the small files' checks share the processors with all the unpacking,
// while a large file's check, the last work of an install, has one to
// itself; and it costs little more than its reading, which the processor
// time holds too.
double thread_seconds()
{
	timespec t;
	if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
std::mutex paces_lock;
forecast_fit write_plain_fit, write_archive_fit, check_fit;

// The download is unpacked, as stage_download tells by its name.
bool archive_name(const std::string& name) { return name.ends_with(".zip") || name.ends_with(".7z"); }

// Counts this worker's bytes for one step of a task while it lives.
class step_meter {
public:
	step_meter(place_task& t, int step)
		: t_(t), writing_(step == PLACE_STEP_WRITING), began_(writing_ ? download_time() : thread_seconds())
	{
		// An unpacking's pace reads its archive's size too, as the time
		// left counts it.
		if (writing_ && archive_name(t.file)) input_ = std::max(0.0f, t.v.download_kb) * 1024.0;
		counted = &t;
		(writing_ ? t.written : t.read_back) = 0;
		t.step = step;
		FILE_count_bytes = writing_ ? count_written : count_checked;
	}
	~step_meter()
	{
		FILE_count_bytes = nullptr;
		counted = nullptr;
	}
	// The step went to its end: it tells the workers' pace.
	void whole()
	{
		const double bytes = static_cast<double>(writing_ ? t_.written : t_.read_back);
		const double seconds = (writing_ ? download_time() : thread_seconds()) - began_;
		std::lock_guard<std::mutex> hold(paces_lock);
		(!writing_ ? check_fit : archive_name(t_.file) ? write_archive_fit : write_plain_fit).add(bytes, seconds, input_);
	}

private:
	place_task& t_;
	bool writing_;
	double began_;
	double input_ = 0;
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

// The place, spelled as its folder lists it, or a refusal when it may not
// be touched.
int place_task::find_place()
{
	if (!place.empty()) return GO_ON;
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
		if (FILE_resolve_path(place) == FILE_PATH_UNKNOWN)
			return refuse(EEXIST, "its folder holds an entry that the disk takes for it under another name");
	}
	std::string reason;
	if (!links_allowed(place, &reason)) return refuse(EACCES, reason);
	// A name the disk takes for another of the release's, put in place
	// before it: only one of them can be there.
	for (const name_mate& m : mates)
		if (place == m.place && m.checksum != v.checksum)
			return refuse(EEXIST, "it is one file with " + m.path + " on this disk, which the release gives other bytes");
	return GO_ON;
}

// A limit of this process met on the way: tried again once nothing else
// is at the workers; met even then, it is this machine's failure, named.
int place_task::limited(int error, const std::string& what)
{
	code = error;
	if (!alone) return WRITE_AGAIN;
	note += what + ": " + error_str(error) + ".\n";
	// What it holds is unknown: a file the release drops stays, and that
	// is a failure of the run, as a file not put in place is.
	if (kind == PLACE_DELETE) note += "Keeping " + place + ": it cannot be read now.\n";
	return WRITE_FAILED;
}

// Unpacks or copies the download beside the place under a hidden name and
// checks it: the listed file goes on, anything else is damaged. A copy
// that cannot be read is no fault of the download.
int place_task::stage()
{
	if (staged.empty()) {
		// Only the member the manifest names is written: whatever else an
		// archive holds could not be checked.
		const std::string leaf = v.path.substr(v.path.rfind('/') + 1);
		int r;
		{
			step_meter meter(*this, PLACE_STEP_WRITING);
			r = stage_download(file, place, leaf, staged, max_bytes, &stopping, in_memory ? &bytes : nullptr);
			if (r == 0) meter.whole();
		}
		expanded = r;
		// Memory an unpacking cannot have, met even with nothing else at
		// work, is what this copy asks for (a dictionary, a table of
		// entries): the copy's fault first. Its download goes (discard).
		if (alone && place_unpack_memory_error(r)) {
			note += "Unpacking " + file + " for " + place + " asks for more memory than this process has: " +
				error_str(r) + ".\n";
			code = r;
			return WRITE_DAMAGED;
		}
		// The download stays for another try (stage_download keeps it too).
		if (place_limit_error(r)) return limited(r, "Unpacking " + file + " for " + place);
		std::vector<char>().swap(bytes);
		consumed = true;
		if (r == ECANCELED) return WRITE_KEEP;
		if (r) {
			code = r;
			return WRITE_DAMAGED;
		}
	}
	std::string got;
	int why = 0;
	int m;
	{
		step_meter meter(*this, PLACE_STEP_CHECKING);
		m = calc_resolved_file_md5(staged, got, nullptr, &stopping, &why);
		if (m == 0) meter.whole();
	}
	step = PLACE_STEP_DONE;
	if (m == ECANCELED) return WRITE_KEEP;
	if (m != 0) {
		const int error = why ? why : EIO;
		if (place_limit_error(error)) return limited(error, "The new copy " + staged + " cannot be read");
		note += "The new copy " + staged + " cannot be read: " + error_str(error) + ".\n";
		unlink(staged.c_str());
		staged.clear();
		code = error;
		return WRITE_FAILED;
	}
	if (got != v.checksum) {
		unlink(staged.c_str());
		staged.clear();
		code = 0;
		return WRITE_DAMAGED;
	}
	checked = true;
	return GO_ON;
}

// What is at the place, before any byte is read: GO_ON or a refusal when
// that settles it, else READ_BYTES.
int place_task::look_at_entry()
{
	struct stat st;
	if (lstat(place.c_str(), &st) != 0) return GO_ON;  // nothing there to lose
	if (kind == PLACE_DELETE && S_ISDIR(st.st_mode)) return GO_ON;  // no file there to lose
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
	if (S_ISLNK(st.st_mode)) return GO_ON;
	if (!v.local_seen) return GO_ON;  // nothing to compare with
	// As the plan saw it, answers included: only where the scan read the
	// bytes and the disk would show an edit since in the file's change time.
	if (v.local_read && scan_unchanged(v, st) && FILE_keeps_change_time(place)) return GO_ON;
	return READ_BYTES;
}

// A file whose bytes are the release's, written just before the look:
// settled once the same bytes of the same file are read again a window
// after an earlier read (the scan's, or this look's own first). GO_ON,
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
		if (at >= second_read_due(e)) return GO_ON;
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
	if (const int seen = look_at_entry(); seen != READ_BYTES) return seen;
	// Read again; a file that changes while it is read is the user's.
	digest = "NONE";
	struct stat before, after;
	before.st_ino = 0;
	int why = 0;
	const int r = calc_resolved_file_md5(place, digest, &before, &stopping, &why);
	if (r == ECANCELED) return WRITE_KEEP;
	const int error = r == 0 ? 0 : why ? why : scan_read_error(place);
	// Our own limits say nothing of the file: never asked about for them.
	if (place_limit_error(error)) return limited(error, "File: " + place + " cannot be read");
	const bool steady = before.st_ino != 0 && stat(place.c_str(), &after) == 0 && same_status(before, after);
	// Bytes the scan read and the plan answered for, or a copy of a release.
	bool ours = !error && steady && ((v.local_read && digest == v.local_checksum) || release_copy(digest));
	if (ours && !written_long_before(after, looked_ns)) {
		const int settled = settle({digest, after.st_size, scan_ns_of(after.st_mtim), at});
		if (settled != GO_ON) return settled;
	}
	if (ours) return GO_ON;  // nothing of the user's is lost

	if (error) note += "File: " + place + " cannot be read: " + error_str(error) + ".\n";
	if (kind == PLACE_DELETE) {
		note += "Keeping " + place +
			(v.local_read ? ": it changed since the scan.\n" : ": it is not a copy of the release.\n");
		return WRITE_KEEP;
	}
	return WRITE_ASK;
}

int place_task::act()
{
	// What is known of the folder follows the change, so the next file
	// there needs no new listing of it.
	const std::string folder = folder_of_path(place), leaf = place.substr(folder.size());
	struct stat before;
	const bool begun = FILE_own_change_begin(folder, before);
	if (kind == PLACE_DELETE) {
		code = unlink(place.c_str()) == 0 ? 0 : errno;
		FILE_own_change_end(folder, before, begun, std::string(), code ? std::string() : leaf);
		return WRITE_GO;
	}
	// Over a link, the link itself is replaced.
	const bool moved = rename(staged.c_str(), place.c_str()) == 0;
	code = moved ? 0 : errno;
	if (!moved) unlink(staged.c_str());
	const bool beside = folder_of_path(staged) == folder;
	FILE_own_change_end(folder, before, begun, moved ? leaf : std::string(),
		beside ? staged.substr(folder.size()) : std::string());
	staged.clear();
	return moved ? WRITE_GO : WRITE_FAILED;
}

int place_task::work()
{
	if (stopping) return WRITE_KEEP;
	if (place_step_hook) place_step_hook(history, 0);
	int r = find_place();
	if (r == GO_ON && kind == PLACE_DELIVER && !checked) r = stage();
	if (r == GO_ON && !answered) r = look();
	if (r != GO_ON) return r;
	if (place_step_hook) place_step_hook(history, 1);
	// Right before the write: a stop asked for meanwhile writes nothing.
	if (stopping) return WRITE_KEEP;
	return act();
}

void place_task::do_it()
{
	if (!on_worker) {
		on_worker = true;
		pthread_setname_np(pthread_self(), "qv-place");
	}
	note.clear();
	if (kind == PLACE_WRITE && staged.empty() && !file.empty()) staged = file;
	// Whatever ends the work (an allocation that fails, say), nothing it
	// made beside its place stays: the names it took are all in that
	// folder. The staged copy goes with the task (discard).
	std::vector<std::string> made;
	made.reserve(4);
	FILE_beside_names_made = &made;
	try {
		verdict = work();
	} catch (...) {
		FILE_beside_names_made = nullptr;
		const std::string folder = folder_of_path(place.empty() ? root + v.path : place);
		for (const std::string& name : made)
			if (folder + name != staged) unlink((folder + name).c_str());
		throw;
	}
	FILE_beside_names_made = nullptr;
}

// ---------------------------------------------------------------------------
// What is handed out, guarded by lock: the window's thread, the transfers'
// thread and the workers all reach it.

std::mutex lock;
std::condition_variable worker_idle;  // a task left a worker
// Serializes the making of the workers, which happens outside lock: a
// thread that cannot be made ends the program, whose end takes lock.
std::mutex making;
UTL_worker_threads* workers = nullptr;
pid_t workers_owner = 0;  // a forked child has none of the threads
int at_workers = 0;       // tasks handed to the workers, not yet back
std::map<int, place_task*> at_work;  // their histories
std::map<int, place_task*> done;   // back, not yet collected
std::map<int, place_task*> waiting;  // waiting for a second read, by history
std::set<std::pair<double, int>> due_order;  // the same, by when each is due
// Tasks that met a limit of this process, handed out again one at a time
// once nothing else is at the workers.
std::deque<place_task*> held;
int alone_at_work = 0;  // of those, handed out again and at a worker
// Name mates are put in place one at a time: the lanes with a task at the
// workers or uncollected, and the tasks that wait for their lane.
std::set<int> lanes_busy;
std::map<int, std::deque<place_task*>> lane_queue;
int lane_queued = 0;

// Removes what a task leaves that is not the user's.
void discard(place_task* t)
{
	if (!t->staged.empty()) unlink(t->staged.c_str());
	if (t->kind == PLACE_DELIVER && !t->consumed && !t->in_memory && !t->file.empty()) unlink(t->file.c_str());
	delete t;
}

void to_workers(place_task* t);

// A task back from a worker (on that worker): done, waiting for its second
// read, or for the other work to end.
void retired(UTL_work_task* task, void*)
{
	place_task* t = static_cast<place_task*>(task);
	std::string aborted;
	if (t->check_error(aborted) == UTL_work_task_aborted) {
		// The work broke off (out of memory, say): the file fails, once.
		t->verdict = WRITE_FAILED;
		t->code = ENOMEM;
		t->why = aborted;
		t->note += "The work on " + (t->place.empty() ? t->root + t->v.path : t->place) + " broke off: " + aborted +
			".\n";
	}
	if (t->verdict == WRITE_WAIT) {
		if (t->earlier_is_this) t->earlier.at = download_time();
		if (!t->note.empty()) xer << t->note;
		t->note.clear();
	}
	if (t->verdict == WRITE_AGAIN)
		xer << "The work on " << (t->place.empty() ? t->root + t->v.path : t->place) << " met a limit of this process ("
			<< error_str(t->code) << "): it goes on once the other work is done.\n";
	{
		std::lock_guard<std::mutex> hold(lock);
		--at_workers;
		at_work.erase(t->history);
		if (t->alone) {
			--alone_at_work;
			t->alone = false;
		}
		if (t->verdict == WRITE_WAIT) {
			t->due = second_read_due(t->earlier);
			waiting[t->history] = t;
			due_order.insert({t->due, t->history});
		} else if (t->verdict == WRITE_AGAIN) {
			held.push_back(t);
		} else {
			done[t->history] = t;
		}
		// Descriptors and memory are freest with nothing else at work.
		if (at_workers == 0 && !held.empty() && !stopping) {
			place_task* next = held.front();
			held.pop_front();
			next->alone = true;
			++alone_at_work;
			to_workers(next);
		}
	}
	worker_idle.notify_all();
	if (void (*wake)() = place_work_done) wake();
}

// The program's end, however it comes: whatever hands out work stops
// first, then the workers, and no work is handed out after.
void end_all()
{
	ending = true;
	if (void (*feeder)() = end_feeder) feeder();
	place_stop();
}

// Lock held.
void end_at_exit()
{
	// Once a process: a forked child's end is its own, and runs before
	// whatever it registered before.
	static pid_t registered = 0;
	if (registered == getpid()) return;
	registered = getpid();
	std::atexit(end_all);
}

// Makes the workers when there are none, with no lock of ours held by the
// caller or taken meanwhile: a thread that cannot be made ends the program
// after its alert, and the program's end stops the workers under lock.
// Once the program ends none are made: they would outlive everything they
// work on.
void ensure_workers()
{
	std::lock_guard<std::mutex> one(making);
	{
		std::lock_guard<std::mutex> hold(lock);
		if (ending || (workers && workers_owner == getpid())) return;
		// A forked child: the threads and their work are the parent's.
		workers = nullptr;
		at_workers = 0;
		at_work.clear();
		end_at_exit();
	}
	UTL_worker_threads* made = new UTL_worker_threads(place_workers(), INT32_MAX, retired);
	{
		std::lock_guard<std::mutex> hold(lock);
		if (!ending && !workers) {
			workers = made;
			workers_owner = getpid();
			return;
		}
	}
	delete made;
}

// Hands a task to the workers (made beforehand by ensure_workers); lock
// held. Without them (a stop, or the program's end, came in between) it
// is dropped, as everything handed out is then.
void to_workers(place_task* t)
{
	if (ending || !workers || workers_owner != getpid()) {
		discard(t);
		return;
	}
	t->at = download_time();
	t->looked_ns = scan_clock_ns();
	++at_workers;
	at_work[t->history] = t;
	workers->enqueue_task(t);
}

// The next task of a lane goes once the last is collected; lock held.
void free_lane(int lane)
{
	if (lane < 0) return;
	auto it = lane_queue.find(lane);
	if (it == lane_queue.end() || it->second.empty()) {
		lanes_busy.erase(lane);
		if (it != lane_queue.end()) lane_queue.erase(it);
		return;
	}
	place_task* t = it->second.front();
	it->second.pop_front();
	--lane_queued;
	to_workers(t);
}

// The history's lane: the first of it and its name mates, and theirs.
int lane_of(int history, std::vector<name_mate>& mates)
{
	const std::vector<int>& others = plan_name_mates(history);
	int lane = others.empty() ? -1 : history;
	for (int m : others) {
		const file_version_struct& v = sim_info.files[m].versions.back();
		const std::string place = !v.local_path.empty() ? v.local_path : dest_dir_path + v.path;
		mates.push_back({v.path, place, v.checksum});
		lane = std::min(lane, m);
	}
	return lane;
}

}  // namespace

void place_begin(int history, int kind, const std::string& file, uint64_t max_bytes, std::vector<char>* bytes)
{
	place_task* t = new place_task;
	t->history = history;
	t->kind = kind;
	t->root = dest_dir_path;
	t->v = sim_info.files[history].versions.back();
	t->file = file;
	if (bytes) {
		t->in_memory = true;
		t->bytes.swap(*bytes);
	}
	t->max_bytes = max_bytes;
	t->release = release_digests(history);
	if (kind != PLACE_DELETE) t->lane = lane_of(history, t->mates);
	ensure_workers();
	std::lock_guard<std::mutex> hold(lock);
	if (ending) {
		discard(t);
		return;
	}
	if (t->lane >= 0 && !lanes_busy.insert(t->lane).second) {
		lane_queue[t->lane].push_back(t);
		++lane_queued;
		return;
	}
	to_workers(t);
}

void place_pump()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		if (due_order.empty() || due_order.begin()->first > download_time()) return;
	}
	ensure_workers();
	std::lock_guard<std::mutex> hold(lock);
	const double now = download_time();
	while (!due_order.empty() && due_order.begin()->first <= now) {
		const int history = due_order.begin()->second;
		due_order.erase(due_order.begin());
		auto it = waiting.find(history);
		place_task* t = it->second;
		waiting.erase(it);
		to_workers(t);
	}
}

namespace {

// The outcome of a task taken out of done: logged, told, forgotten.
int settle_taken(int history, place_task* t, place_outcome& out)
{
	if (t->verdict == WRITE_BLOCKED) plan_refuse(history, t->code, t->why);
	out.verdict = t->verdict;
	out.code = t->code;
	out.path = t->place;
	out.why = t->verdict == WRITE_FAILED ? t->why : std::string();
	{
		std::lock_guard<std::mutex> hold(lock);
		free_lane(t->lane);
	}
	discard(t);
	return out.verdict;
}

// Takes the history's task out of done, unless it waits for the user's
// answer and asking is not this caller's; logs what it did.
place_task* take_done(int history, bool asks)
{
	place_task* t = nullptr;
	{
		std::lock_guard<std::mutex> hold(lock);
		auto it = done.find(history);
		if (it == done.end() || (!asks && it->second->verdict == WRITE_ASK)) return nullptr;
		t = it->second;
		done.erase(it);
	}
	if (!t->note.empty()) xer << t->note;
	t->note.clear();
	if (t->expanded >= 0 && stg.log_actions)
		xer << "EXPANDING file " << t->root + t->v.path << ", with result=" << t->expanded << ".\n";
	t->expanded = -1;
	return t;
}

}  // namespace

int place_collect(int history, place_outcome& out)
{
	place_pump();
	// The workers' results are taken each turn: keep the turns coming.
	WIN_frame_lively();
	place_task* t = take_done(history, true);
	if (!t) return WRITE_WAIT;
	out.kept_at_word = false;
	if (t->verdict == WRITE_ASK) {
		const int answer = plan_ask_changed(t->place, false, t->v.checksum, t->digest, "  (changed since the scan)");
		if (answer == 1) {
			t->answered = true;
			ensure_workers();
			std::lock_guard<std::mutex> hold(lock);
			to_workers(t);
			return WRITE_WAIT;
		}
		if (answer < 0) {
			xer << "The installation was cancelled at " << t->place << ".\n";
			stg.install_error = 1;
		}
		out.kept_at_word = answer == 0;
		t->verdict = WRITE_KEEP;
	}
	return settle_taken(history, t, out);
}

int place_take(int history, place_outcome& out)
{
	place_task* t = take_done(history, false);
	if (!t) return WRITE_WAIT;
	out.kept_at_word = false;
	return settle_taken(history, t, out);
}

bool place_asks(int history)
{
	std::lock_guard<std::mutex> hold(lock);
	auto it = done.find(history);
	return it != done.end() && it->second->verdict == WRITE_ASK;
}

bool place_done(int history)
{
	std::lock_guard<std::mutex> hold(lock);
	return done.count(history) != 0;
}

bool place_waiting(int history)
{
	std::lock_guard<std::mutex> hold(lock);
	return waiting.count(history) != 0;
}

place_progress place_progress_of(int history)
{
	place_progress p;
	std::lock_guard<std::mutex> hold(lock);
	if (auto it = at_work.find(history); it != at_work.end()) {
		p.step = it->second->step;
		p.written = it->second->written;
		p.checked = it->second->read_back;
	} else if (done.count(history) || waiting.count(history)) {
		p.step = PLACE_STEP_DONE;
	}
	return p;
}

void place_paces(forecast_pace& write_plain, forecast_pace& write_archive, forecast_pace& check)
{
	std::lock_guard<std::mutex> hold(paces_lock);
	write_plain = write_plain_fit.pace();
	write_archive = write_archive_fit.unpacking(write_plain);
	check = check_fit.pace();
}

int place_workers()
{
	// Two at least: on one processor a large file being unpacked still
	// leaves the small ones a worker.
	static const int threads = std::max(2, UTL_count_processors());
	return threads;
}

int place_in_flight()
{
	std::lock_guard<std::mutex> hold(lock);
	return at_workers + lane_queued + static_cast<int>(held.size());
}

double place_next_due()
{
	std::lock_guard<std::mutex> hold(lock);
	return due_order.empty() ? 0 : due_order.begin()->first;
}

const char* place_where(int history)
{
	std::unique_lock<std::mutex> hold(lock, std::try_to_lock);
	if (!hold.owns_lock()) return "unknown (the workers' lock is held)";
	if (at_work.count(history)) return "at a worker";
	if (auto it = done.find(history); it != done.end())
		return it->second->verdict == WRITE_ASK ? "done, asks the user" : "done, not yet taken";
	if (waiting.count(history)) return "waits for its second read";
	for (const place_task* t : held)
		if (t->history == history) return "waits for the other work (a limit of this process)";
	for (const auto& [lane, queue] : lane_queue)
		for (const place_task* t : queue)
			if (t->history == history) return "waits for its name mates";
	return "not handed out";
}

void place_report(UTL_report_text& r)
{
	if (!UTL_report_lock(lock)) {
		r.add("workers: their lock stays held\n");
		return;
	}
	std::lock_guard<std::mutex> hold(lock, std::adopt_lock);
	r.add("workers: %s; %d at work", !workers ? "none" : workers_owner == getpid() ? "running" : "the parent's",
		at_workers);
	int listed = 0;
	for (const auto& [h, t] : at_work)
		if (listed++ < 8) r.add("%s%d", listed == 1 ? " (" : ", ", h);
	if (listed) r.add(listed > 8 ? ", ...)" : ")");
	r.add(", %d wait for name mates, %zu done not taken, %zu wait a second read, %zu wait for the other work",
		lane_queued, done.size(), waiting.size(), held.size());
	if (!due_order.empty()) r.add(" (first due %.3f)", due_order.begin()->first);
	r.add("%s%s\n", stopping ? ", stopping" : "", ending ? ", ending" : "");
}

bool place_limit_error(int code) { return scan_limit_error(code) || code == P7Z_OUT_OF_MEMORY; }

bool place_unpack_memory_error(int code) { return code == ENOMEM || code == P7Z_OUT_OF_MEMORY; }

void place_prepare() { ensure_workers(); }

bool place_short_of_room()
{
	std::lock_guard<std::mutex> hold(lock);
	return !held.empty() || alone_at_work > 0;
}

bool place_stopping() { return stopping; }

bool place_ending() { return ending; }

void place_end_at_exit(void (*feeder)())
{
	if (feeder) end_feeder = feeder;
	std::lock_guard<std::mutex> hold(lock);
	end_at_exit();
}

void place_stop(std::vector<std::pair<int, std::string>>* written)
{
	std::unique_lock<std::mutex> hold(lock);
	std::vector<place_task*> left;
	if (workers && workers_owner != getpid()) {
		// A forked child: the threads and their work are the parent's.
		workers = nullptr;
		at_workers = 0;
		at_work.clear();
	} else {
		stopping = true;
		// Every task at a worker ends within a read's step once it sees the
		// stop; an end that comes on a worker cannot wait for its own.
		if (on_worker) {
			ending = true;
			return;
		}
		// A fatal alert's end waits for no thread that may be stuck: what
		// the workers hold then stays for the next run to sweep.
		if (UTL_ending()) {
			if (!worker_idle.wait_for(hold, std::chrono::seconds(2), [] { return at_workers == 0; })) return;
		} else {
			worker_idle.wait(hold, [] { return at_workers == 0; });
		}
		for (auto& [history, t] : done) {
			if (written && t->verdict == WRITE_GO && t->kind != PLACE_DELETE) written->emplace_back(history, t->place);
			left.push_back(t);
		}
		for (auto& [history, t] : waiting) left.push_back(t);
		for (place_task* t : held) left.push_back(t);
		for (auto& [lane, queue] : lane_queue)
			for (place_task* t : queue) left.push_back(t);
	}
	UTL_worker_threads* idle = workers_owner == getpid() ? workers : nullptr;
	workers = nullptr;
	{
		std::lock_guard<std::mutex> paces(paces_lock);
		write_plain_fit.clear();
		write_archive_fit.clear();
		check_fit.clear();
	}
	done.clear();
	waiting.clear();
	held.clear();
	alone_at_work = 0;
	due_order.clear();
	lanes_busy.clear();
	lane_queue.clear();
	lane_queued = 0;
	hold.unlock();
	for (place_task* t : left) discard(t);
	delete idle;
	stopping = false;
}
