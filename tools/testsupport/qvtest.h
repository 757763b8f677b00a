// Helpers for the tests: scratch folders, files, and running code in a
// child process (for anything that ends the process).
#pragma once

#include <chrono>
#include <cstdarg>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

namespace qvt {

// The folder a test process keeps its scratch folders in, made at the first
// use under TMPDIR (or /tmp). A small watcher process removes it once the
// test process is gone, however it ended, so a crash or a kill leaves
// nothing behind either.
const std::string& run_folder();

// Points HOME and TMPDIR into the run folder, once per process and its
// children: no test writes to the real home or temporary folder unless it
// names them itself. Every test program does this before main().
void isolate_process();

// How long a test waits for what should come at once. Generous, for a busy
// machine under sanitizers: passing it is the test's failure, never a
// measure of speed.
constexpr std::chrono::seconds patience{300};
// Checks done() every half millisecond until it holds (true) or
// timeout_seconds pass (false; the tests' patience unless told).
bool wait_until(const std::function<bool()>& done, double timeout_seconds = static_cast<double>(patience.count()));

// A fresh folder in the run folder, removed with everything in it.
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

// Sets an environment variable (unsets it for a null value) and puts back
// what was there when it goes.
class ScopedEnv {
public:
	ScopedEnv(const char* name, const char* value);
	ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
	~ScopedEnv();
	ScopedEnv(const ScopedEnv&) = delete;
	ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
	std::string name, old;
	bool had = false;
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

// This process's threads as "N M": N all of them (those a sanitizer runs
// for itself left out), M the program's own workers (named "qv-...").
std::string threads_now();

// Where this process stands, for a test that gives up waiting on it: what
// each thread is blocked in (its name, state, kernel wait, the call it is
// in and, for root, its kernel stack), in a program that links the
// engine's transfers the engine's own account (download_report), the same
// for every other process of the test program (the programs its tests
// started, the disks' daemons among them) and each FUSE connection's count
// of requests waiting for an answer. A few short lines, for the failure
// message.
std::string stall_report();
// The same threads line for another process of the test's (a program it
// started), for a test that gives up waiting on it.
std::string threads_of(pid_t pid);

struct ChildResult {
	int exit_code = -1;  // -1 when killed by a signal
	int signal = 0;
	std::string out;
	std::string err;
};

// Runs fn in a forked child with stdout and stderr captured. A child whose
// fn returns exits with status 0; one still running after timeout_seconds
// writes where it stood (stall_report) to its stderr and is ended by
// SIGALRM, a few seconds later should that report itself get stuck.
// While the child runs, its parent watches the disks (stalled_disk): one
// that stops answering ends the child at once, with the report of both.
ChildResult run_in_child(const std::function<void()>& fn, int timeout_seconds = static_cast<int>(patience.count()));

// Disks a daemon of the tests' serves (exFAT through FUSE) are watched
// whenever a test waits: wait_until, out_of_patience, run_in_child's parent
// and the disks' own tools look at them. A daemon that leaves requests
// waiting on its connection while it makes no system call (it takes each
// request and gives each answer by one) for disk_stall_seconds has stopped
// answering, whether it is stopped, blocked, spinning or gone. The watch then writes
// where everything stood, aborts the connection (what waits on it fails at
// once) and kills the daemon: the test fails with the report rather than
// wait out its patience and hold the tests after it. The table is shared
// with every child forked later, so a disk a child mounts is its parent's
// to watch too. A process that mounts a disk also starts a watchdog, a
// process of its own that does the same a few seconds later for the disks
// it mounted, as its own threads may all be the ones that wait on them.
extern int disk_stall_seconds;
void watch_disk(pid_t daemon, const std::string& mount_point);
void unwatch_disk(pid_t daemon);
// Whether the watch cut this daemon's disk off.
bool disk_cut_off(pid_t daemon);
// Looks at the watched disks, a few times a second at most: "" while each
// answers; otherwise, once, the line saying which stopped answering, after
// that line and the report went to fd and the disk was cut off.
std::string stalled_disk(int fd = 2);

// For a test that stands in for openat: the C library's own, called with
// the mode its variable arguments hold for these flags.
int real_openat(int folder, const char* name, int flags, va_list args);

// The address space this process holds, in bytes (0 where unknown).
rlim_t address_space_now();
// Takes every block malloc still gives, of every size (freed blocks wait in
// lists by exact size), and then what address space is left, for a test of
// what runs with no memory left under a limit; and gives it all back.
struct TakenMemory {
	void* blocks = nullptr;  // from malloc, chained through their first bytes
	void* maps = nullptr;    // mapped, chained likewise, each with its length
};
TakenMemory take_all_memory();
void give_back_memory(const TakenMemory& taken);

}  // namespace qvt
