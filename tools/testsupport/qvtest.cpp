#include "testsupport/qvtest.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Quorvex/UTL/UTL_report.h"

// The engine's account of itself, in programs that link its transfers:
// null elsewhere.
size_t download_report(char* out, size_t size) __attribute__((weak));

namespace qvt {

bool wait_until(const std::function<bool()>& done, double timeout_seconds)
{
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
	while (!done()) {
		if (std::chrono::steady_clock::now() > give_up || !stalled_disk().empty()) return false;
		usleep(500);
	}
	return true;
}

namespace {
std::string make_temp(const std::string& stem)
{
	std::vector<char> buf(stem.begin(), stem.end());
	buf.push_back('\0');
	if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed under " + stem + ": " + strerror(errno));
	return std::string(buf.data()) + "/";
}

// A shell that waits for the end of a pipe whose only writer is this
// process, then removes the folder (never below a mount point a killed
// test left inside; what a test made unreadable is opened up only if the
// first try fails, as it never does for root). It runs in the background of a shell that ends at
// once, so it is nobody's child: what kills a test's process tree on a
// time-out does not take it along.
void start_watcher(const std::string& folder)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0) return;
	const char* script =
		"( trap '' INT TERM HUP; while read -r _ <&3; do :; done;"
		" rm -rf --one-file-system -- \"$1\" 2>/dev/null ||"
		" { chmod -R u+rwx -- \"$1\" 2>/dev/null; rm -rf --one-file-system -- \"$1\"; } ) 3<&3 &";
	const char* argv[] = {"sh", "-c", script, "qvtest-watcher", folder.c_str(), nullptr};
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, fds[0], 3);
	posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
	// Not the test's output: whoever reads that waits for every writer.
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&fa, 1, 2);
	posix_spawn_file_actions_addclosefrom_np(&fa, 4);
	// A session of its own: whoever ends the test's process group when the
	// test is over does not end the watcher before it has done its work.
	// Signals blocked from the start: the trap alone leaves a moment open.
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t all;
	sigfillset(&all);
	posix_spawnattr_setsigmask(&attr, &all);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
	pid_t pid = -1;
	if (posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char* const*>(argv), environ) == 0)
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
		}
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	close(fds[0]);
	// fds[1] stays open, unseen by programs this process starts, until the
	// process ends.
}
}  // namespace

const std::string& run_folder()
{
	static std::once_flag once;
	static std::string folder;
	std::call_once(once, [] {
		const char* base = getenv("TMPDIR");
		folder = make_temp(std::string(base && *base ? base : "/tmp") + "/qvrun.XXXXXX");
		start_watcher(folder);
	});
	return folder;
}

void isolate_process()
{
	// Programs a test starts, and tests that run themselves again, keep
	// the folders their parent chose.
	if (getenv("QV_TEST_ISOLATED")) return;
	const std::string& run = run_folder();
	for (const char* sub : {"home", "tmp"}) mkdir((run + sub).c_str(), 0700);
	// Who made it, should one ever be left.
	write_file(run + "owner", read_file("/proc/self/cmdline"));
	setenv("HOME", (run + "home").c_str(), 1);
	setenv("TMPDIR", (run + "tmp").c_str(), 1);
	setenv("TEST_TMPDIR", (run + "tmp").c_str(), 1);  // GoogleTest's captured output
	setenv("QV_TEST_ISOLATED", "1", 1);
}

TempDir::TempDir() : dir(make_temp(run_folder() + "qvtest.XXXXXX")) {}

TempDir::~TempDir() { remove_tree(dir); }

ScopedEnv::ScopedEnv(const char* n, const char* value) : name(n)
{
	if (const char* v = getenv(n)) {
		had = true;
		old = v;
	}
	if (value)
		setenv(n, value, 1);
	else
		unsetenv(n);
}

ScopedEnv::~ScopedEnv()
{
	if (had)
		setenv(name.c_str(), old.c_str(), 1);
	else
		unsetenv(name.c_str());
}

std::string read_file(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path)
{
	std::string p = path;
	while (p.size() > 1 && p.back() == '/') p.pop_back();
	struct stat st;
	if (lstat(p.c_str(), &st) != 0) return;
	if (S_ISDIR(st.st_mode)) {
		chmod(p.c_str(), 0700);  // tests make unreadable folders
		if (DIR* d = opendir(p.c_str())) {
			while (dirent* e = readdir(d)) {
				std::string n = e->d_name;
				if (n == "." || n == "..") continue;
				remove_tree(p + "/" + n);
			}
			closedir(d);
		}
		rmdir(p.c_str());
	} else {
		unlink(p.c_str());
	}
}

void make_dirs(const std::string& path)
{
	std::string cur;
	for (size_t i = 0; i < path.size(); ++i) {
		cur.push_back(path[i]);
		if (path[i] == '/' && cur.size() > 1) mkdir(cur.c_str(), 0755);
	}
	mkdir(path.c_str(), 0755);
}

std::map<std::string, ListedFile> read_release_listing(const std::string& file)
{
	std::map<std::string, ListedFile> m;
	std::istringstream in(read_file(file));
	std::string line;
	while (std::getline(in, line)) {
		std::string f[4];
		size_t start = 0;
		for (int k = 0; k < 4; ++k) {
			size_t tab = line.find('\t', start);
			if (tab == std::string::npos) break;
			f[k] = line.substr(start, tab - start);
			start = tab + 1;
		}
		m[line.substr(start)] = {f[0], f[1], f[2], f[3]};
	}
	return m;
}

std::map<std::string, std::string> read_release_digests(const std::string& file)
{
	std::map<std::string, std::string> m;
	for (const auto& [path, f] : read_release_listing(file)) m[path] = f.md5;
	return m;
}

namespace {
std::string drain(int fd)
{
	std::string s;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, static_cast<size_t>(n));
	return s;
}
}  // namespace

namespace {

// A small /proc file's text into buf, its trailing newline dropped; ""
// when it cannot be read.
void read_small(const char* path, char* buf, size_t size)
{
	buf[0] = '\0';
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) return;
	const ssize_t n = read(fd, buf, size - 1);
	close(fd);
	size_t k = n > 0 ? static_cast<size_t>(n) : 0;
	while (k > 0 && (buf[k - 1] == '\n' || buf[k - 1] == ' ')) --k;
	buf[k] = '\0';
}

// A system call's name by its number, for the common ones a stuck thread
// waits in; null for the others.
const char* syscall_name(long nr)
{
#define QV_CALL(name) {SYS_##name, #name},
	static const struct {
		long nr;
		const char* name;
	} calls[] = {
		QV_CALL(read) QV_CALL(write) QV_CALL(readv) QV_CALL(writev) QV_CALL(pread64) QV_CALL(pwrite64)
		QV_CALL(openat) QV_CALL(close) QV_CALL(newfstatat) QV_CALL(fstat) QV_CALL(statx) QV_CALL(getdents64)
		QV_CALL(futex) QV_CALL(ppoll) QV_CALL(pselect6) QV_CALL(epoll_pwait) QV_CALL(nanosleep)
		QV_CALL(clock_nanosleep) QV_CALL(wait4) QV_CALL(waitid) QV_CALL(accept4) QV_CALL(connect)
		QV_CALL(recvfrom) QV_CALL(sendto) QV_CALL(recvmsg) QV_CALL(sendmsg) QV_CALL(fsync) QV_CALL(fdatasync)
		QV_CALL(renameat) QV_CALL(renameat2) QV_CALL(unlinkat) QV_CALL(mkdirat) QV_CALL(fchmodat)
		QV_CALL(utimensat) QV_CALL(ftruncate) QV_CALL(fallocate) QV_CALL(lseek) QV_CALL(ioctl) QV_CALL(mount)
		QV_CALL(umount2) QV_CALL(exit_group) QV_CALL(rt_sigsuspend) QV_CALL(rt_sigtimedwait)
#if defined(SYS_poll)
		QV_CALL(poll) QV_CALL(select) QV_CALL(epoll_wait) QV_CALL(pause) QV_CALL(stat) QV_CALL(lstat)
		QV_CALL(open) QV_CALL(getdents) QV_CALL(rename) QV_CALL(unlink) QV_CALL(mkdir) QV_CALL(accept)
#endif
	};
#undef QV_CALL
	for (const auto& c : calls)
		if (c.nr == nr) return c.name;
	return nullptr;
}

// What /proc/.../syscall says a thread is blocked in, as " in NAME(ARG1)";
// "" when it runs, is in no call, or it cannot be read.
void blocked_in(const char* syscall_text, char* out, size_t size)
{
	out[0] = '\0';
	char* end = nullptr;
	const long nr = strtol(syscall_text, &end, 10);
	if (end == syscall_text || nr < 0) return;
	const unsigned long arg = strtoul(end, nullptr, 16);
	if (const char* name = syscall_name(nr))
		snprintf(out, size, " in %s(%d)", name, static_cast<int>(arg));
	else
		snprintf(out, size, " in call %ld(%d)", nr, static_cast<int>(arg));
}

// A kernel stack (/proc/.../stack, root only) on one line, its functions
// innermost first; "" when it cannot be read.
void kernel_stack(const char* path, char* out, size_t size)
{
	char text[2048];
	read_small(path, text, sizeof(text));
	UTL_report_text r(out, size);
	int frames = 0;
	for (const char* at = text; *at && frames < 14;) {
		const char* nl = strchr(at, '\n');
		const char* line_end = nl ? nl : at + strlen(at);
		const char* name = strchr(at, ']');
		if (name && name < line_end) {
			name += name[1] == ' ' ? 2 : 1;
			const char* plus = name;
			while (plus < line_end && *plus != '+') ++plus;
			r.add("%s%.*s", frames++ ? " < " : "", static_cast<int>(plus - name), name);
		}
		at = nl ? nl + 1 : line_end;
	}
}

// What each thread of a process (this one unless told) is blocked in: its
// name, its state, the kernel function it waits in and the call it is in;
// threads alike are counted, not repeated. With stacks, each kind of
// thread also gives the kernel stack of one of them, where it can be read.
// Allocates nothing: a signal handler of a stuck child calls it.
void thread_report(UTL_report_text& r, pid_t pid = getpid(), bool stacks = false, const char* head = "threads:")
{
	struct line {
		char name[20];
		char state;
		char wait[48];
		char call[48];
		int count;
		int tid;
	};
	line lines[32];
	int kinds = 0, others = 0;
	char task[64];
	snprintf(task, sizeof(task), "/proc/%d/task", static_cast<int>(pid));
	const int dir = open(task, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0) {
		r.add("%s none to read in %s\n", head, task);
		return;
	}
	alignas(8) char entries[4096];
	char path[sizeof(task) + sizeof(dirent64::d_name) + 16], stat_text[512];
	auto file = [&](const char* tid, const char* leaf) {
		snprintf(path, sizeof(path), "%s/%s/%s", task, tid, leaf);
		return path;
	};
	for (ssize_t n; (n = getdents64(dir, entries, sizeof(entries))) > 0;)
		for (ssize_t at = 0; at < n;) {
			const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
			at += e->d_reclen;
			if (e->d_name[0] == '.') continue;
			line l{};
			l.tid = atoi(e->d_name);
			if (l.tid == pid)
				snprintf(l.name, sizeof(l.name), "main");
			else
				read_small(file(e->d_name, "comm"), l.name, sizeof(l.name));
			read_small(file(e->d_name, "stat"), stat_text, sizeof(stat_text));
			const char* paren = strrchr(stat_text, ')');
			l.state = paren && paren[1] && paren[2] ? paren[2] : '?';
			read_small(file(e->d_name, "wchan"), l.wait, sizeof(l.wait));
			if (!l.wait[0] || strcmp(l.wait, "0") == 0) snprintf(l.wait, sizeof(l.wait), "%s", l.state == 'R' ? "running" : "-");
			if (l.state != 'R') {
				read_small(file(e->d_name, "syscall"), stat_text, sizeof(stat_text));
				blocked_in(stat_text, l.call, sizeof(l.call));
			}
			int k = 0;
			while (k < kinds && !(strcmp(lines[k].name, l.name) == 0 && lines[k].state == l.state &&
									 strcmp(lines[k].wait, l.wait) == 0 && strcmp(lines[k].call, l.call) == 0))
				++k;
			if (k < kinds) {
				++lines[k].count;
			} else if (kinds < 32) {
				l.count = 1;
				lines[kinds++] = l;
			} else {
				++others;
			}
		}
	close(dir);
	r.add("%s", head);
	for (int k = 0; k < kinds; ++k) {
		r.add("%s %s %c %s%s", k ? ";" : "", lines[k].name, lines[k].state, lines[k].wait, lines[k].call);
		if (lines[k].count > 1) r.add(" x%d", lines[k].count);
	}
	if (others) r.add("; %d more", others);
	r.add("\n");
	if (!stacks) return;
	for (int k = 0; k < kinds; ++k) {
		if (lines[k].state == 'R') continue;
		char tid[16], stack[1024];
		snprintf(tid, sizeof(tid), "%d", lines[k].tid);
		kernel_stack(file(tid, "stack"), stack, sizeof(stack));
		if (stack[0]) r.add("  stack of %s %s: %s\n", lines[k].name, tid, stack);
	}
}

// The process a child's report tells the tree of: the test program's own,
// set when its first child is made.
pid_t tree_root = 0;

// Every other process of the test program's tree (the programs its tests
// started, the disks' daemons among them: those reparent to the process
// that mounted the disk), each with the state of its threads and their
// kernel stacks. Allocates nothing.
void process_report(UTL_report_text& r)
{
	const pid_t root = tree_root ? tree_root : getpid();
	struct proc {
		int pid, parent;
		bool ours;
	};
	proc procs[1024];
	int count = 0;
	const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0) return;
	alignas(8) char entries[4096];
	char path[64], text[512];
	for (ssize_t n; (n = getdents64(dir, entries, sizeof(entries))) > 0;)
		for (ssize_t at = 0; at < n && count < 1024;) {
			const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
			at += e->d_reclen;
			if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
			snprintf(path, sizeof(path), "/proc/%.20s/stat", e->d_name);
			read_small(path, text, sizeof(text));
			const char* paren = strrchr(text, ')');
			if (!paren || strlen(paren) < 5) continue;
			procs[count++] = {atoi(e->d_name), atoi(paren + 4), atoi(e->d_name) == root};
		}
	close(dir);
	for (bool more = true; more;) {
		more = false;
		for (int i = 0; i < count; ++i)
			if (!procs[i].ours)
				for (int j = 0; j < count; ++j)
					if (procs[j].ours && procs[j].pid == procs[i].parent) {
						procs[i].ours = more = true;
						break;
					}
	}
	for (int i = 0; i < count; ++i) {
		if (!procs[i].ours || procs[i].pid == getpid()) continue;
		char name[256] = "";
		snprintf(path, sizeof(path), "/proc/%d/cmdline", procs[i].pid);
		read_small(path, name, sizeof(name));
		const char* base = strrchr(name, '/');
		char head[320];
		snprintf(head, sizeof(head), "process %d %s (parent %d):", procs[i].pid, base ? base + 1 : name,
			procs[i].parent);
		thread_report(r, procs[i].pid, true, head);
	}
}

// The mount point of the file system on device major:minor, as this
// process's mount table has it; "" when none. Read a piece at a time, as
// the table may be long.
void mount_of(unsigned major, unsigned minor, char* out, size_t size)
{
	out[0] = '\0';
	const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
	if (fd < 0) return;
	char want[32];
	snprintf(want, sizeof(want), "%u:%u", major, minor);
	char buf[8192];
	size_t held = 0;
	for (;;) {
		const ssize_t n = read(fd, buf + held, sizeof(buf) - 1 - held);
		if (n <= 0) break;
		held += static_cast<size_t>(n);
		buf[held] = '\0';
		char* line = buf;
		for (char* nl; (nl = strchr(line, '\n'));) {
			*nl = '\0';
			// ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
			char* field[5] = {};
			char* at = line;
			for (int k = 0; k < 5 && at; ++k) {
				field[k] = at;
				at = strchr(at, ' ');
				if (at) *at++ = '\0';
			}
			if (field[4] && strcmp(field[2], want) == 0) {
				snprintf(out, size, "%s", field[4]);
				close(fd);
				return;
			}
			line = nl + 1;
		}
		held = static_cast<size_t>(buf + held - line);
		memmove(buf, line, held);
		if (held == sizeof(buf) - 1) held = 0;  // a line too long to tell
	}
	close(fd);
}

const char* const fuse_connections = "/sys/fs/fuse/connections";

// The FUSE control file system, mounted when it is missing and this
// process may.
void mount_fuse_control()
{
	struct statfs fs;
	if (statfs(fuse_connections, &fs) == 0 && fs.f_type != 0x65735543 && geteuid() == 0)
		mount("fusectl", fuse_connections, "fusectl", 0, nullptr);
}

// Each FUSE connection's count of requests that wait for an answer, with
// the mount it serves where this process sees it.
void fuse_report(UTL_report_text& r)
{
	const char* connections = fuse_connections;
	mount_fuse_control();
	const int dir = open(connections, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0) {
		r.add("fuse connections: none to read (%s)\n", strerror(errno));
		return;
	}
	int told = 0;
	alignas(8) char entries[4096];
	for (ssize_t n; (n = getdents64(dir, entries, sizeof(entries))) > 0;)
		for (ssize_t at = 0; at < n;) {
			const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
			at += e->d_reclen;
			if (e->d_name[0] == '.') continue;
			char path[320], waiting[32];
			snprintf(path, sizeof(path), "%s/%.64s/waiting", connections, e->d_name);
			read_small(path, waiting, sizeof(waiting));
			// Named by the device the kernel gave the mount.
			const unsigned long id = strtoul(e->d_name, nullptr, 10);
			char where[512] = "";
			mount_of(static_cast<unsigned>(id >> 20), static_cast<unsigned>(id & 0xfffff), where, sizeof(where));
			r.add("fuse connection %s%s%s%s: %s waiting\n", e->d_name, where[0] ? " (" : "", where,
				where[0] ? ")" : "", waiting[0] ? waiting : "?");
			++told;
		}
	close(dir);
	if (!told) r.add("fuse connections: none\n");
}

size_t stall_report_into(char* out, size_t size)
{
	UTL_report_text r(out, size);
	thread_report(r, getpid(), true);
	if (download_report && r.used + 1 < size) r.used += download_report(out + r.used, size - r.used);
	process_report(r);
	fuse_report(r);
	return r.used;
}

void write_all(int fd, const char* bytes, size_t count)
{
	while (count > 0) {
		const ssize_t n = write(fd, bytes, count);
		if (n <= 0 && errno != EINTR) return;
		if (n > 0) {
			bytes += n;
			count -= static_cast<size_t>(n);
		}
	}
}

const int kPatienceSignal = SIGRTMIN + 4;
const char kChildReportEnd[] = "(the end of the child's report)\n";

// A child whose patience ran out, or whose parent asks as a disk stopped
// answering: where it stood goes to its stderr, then it ends as an alarm
// ends it. On the thread that runs the child's work, wherever that stopped.
void on_patience(int, siginfo_t* info, void*)
{
	static char report[1 << 16];
	const bool asked = info->si_code == SI_TKILL && info->si_pid == getppid();
	static const char head[] = "\nThe child ran out of patience. Where it stood:\n";
	static const char asked_head[] = "\nThe child, asked where it stood as a disk stopped answering:\n";
	if (asked)
		write_all(2, asked_head, sizeof(asked_head) - 1);
	else
		write_all(2, head, sizeof(head) - 1);
	write_all(2, report, stall_report_into(report, sizeof(report)));
	if (asked) write_all(2, kChildReportEnd, sizeof(kChildReportEnd) - 1);
	// What it printed before, a failure among it, is not lost with it.
	fflush(stdout);
	signal(SIGALRM, SIG_DFL);
	raise(SIGALRM);
}

// Arms the child's patience: the report on this thread once seconds have
// passed, and an alarm a little later in case the report gets stuck (the
// thread may have been stopped inside the allocator).
void arm_patience(int seconds)
{
	alarm(static_cast<unsigned>(seconds) + 10);
	const int sig = kPatienceSignal;
	struct sigaction on{};
	on.sa_sigaction = on_patience;
	on.sa_flags = SA_RESTART | SA_SIGINFO;
	sigemptyset(&on.sa_mask);
	sigevent when{};
	when.sigev_notify = SIGEV_THREAD_ID;
	when.sigev_signo = sig;
	when._sigev_un._tid = gettid();
	timer_t timer;
	if (sigaction(sig, &on, nullptr) != 0 || timer_create(CLOCK_MONOTONIC, &when, &timer) != 0) {
		alarm(static_cast<unsigned>(seconds));
		return;
	}
	itimerspec at{};
	at.it_value.tv_sec = seconds;
	timer_settime(timer, 0, &at, nullptr);
}

// The disks watched, in memory shared with every child forked after the
// program started: a disk mounted in a child is seen by its parent's wait,
// which goes on when the child's own threads all wait on the disk.
struct watched_disk {
	std::atomic<int> state;  // one of the below
	unsigned generation;
	pid_t daemon;
	pid_t owner;  // the process that mounted it
	int limit;  // disk_stall_seconds when it was mounted
	unsigned long connection;  // the kernel's number for the mount's device
};
enum { kFree, kWatched, kCutting, kCutOff };
constexpr int kWatchedDisks = 32;

watched_disk* const watched = [] {
	void* p = mmap(nullptr, sizeof(watched_disk) * kWatchedDisks, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
		-1, 0);
	return p == MAP_FAILED ? nullptr : static_cast<watched_disk*>(p);
}();

// What this process last saw of each watched disk.
struct disk_look {
	unsigned generation = 0;
	unsigned long long calls = 0;
	std::chrono::steady_clock::time_point since;
};
disk_look looks[kWatchedDisks];
std::mutex look_lock;
std::chrono::steady_clock::time_point last_look;

// A daemon as the watch sees it: the system calls it has made (reads and
// writes: every request it takes and every answer is one), and its state
// ('X' once it is gone). A daemon that spins or waits elsewhere makes none.
struct daemon_seen {
	unsigned long long calls = 0;
	char state = 'X';
	bool counted = false;  // whether its calls could be read
};

daemon_seen look_at(pid_t pid)
{
	daemon_seen seen;
	char path[64], text[512];
	snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
	read_small(path, text, sizeof(text));
	const char* paren = strrchr(text, ')');
	if (paren && paren[1] && paren[2]) seen.state = paren[2];
	snprintf(path, sizeof(path), "/proc/%d/io", static_cast<int>(pid));
	read_small(path, text, sizeof(text));
	for (const char* key : {"syscr: ", "syscw: "})
		if (const char* at = strstr(text, key)) {
			seen.calls += strtoull(at + strlen(key), nullptr, 10);
			seen.counted = true;
		}
	return seen;
}

// The requests waiting on a connection; -1 when that cannot be read.
long waiting_on(unsigned long connection)
{
	char path[96], text[32];
	snprintf(path, sizeof(path), "%s/%lu/waiting", fuse_connections, connection);
	read_small(path, text, sizeof(text));
	char* end = nullptr;
	const long n = strtol(text, &end, 10);
	return end == text ? -1 : n;
}

const char* state_words(char state)
{
	switch (state) {
	case 'T':
	case 't':
		return "stopped";
	case 'S':
		return "asleep";
	case 'D':
		return "blocked";
	case 'R':
		return "running";
	case 'Z':
	case 'X':
		return "ended";
	default:
		return "waiting";
	}
}

struct cut_disk {
	std::string said;
	pid_t daemon = 0;
};

// Whether d has had requests waiting while its daemon made no system call
// for seconds, by this look and the last ones (l); what it saw, in
// waiting and seen.
bool stalled_for(int seconds, const watched_disk& d, disk_look& l, std::chrono::steady_clock::time_point now,
	long& waiting, daemon_seen& seen)
{
	waiting = waiting_on(d.connection);
	seen = look_at(d.daemon);
	// A daemon whose calls cannot be counted (a kernel without the
	// accounting) is never taken for stalled while it lives.
	const bool alive = seen.state != 'X' && seen.state != 'Z';
	if (l.generation != d.generation || waiting <= 0 || seen.calls != l.calls || (alive && !seen.counted)) {
		l = {d.generation, seen.calls, now};
		return false;
	}
	return now - l.since >= std::chrono::seconds(seconds);
}

// The line that says which disk stopped answering, and how.
void tell_stall(const watched_disk& d, long waiting, char state, int seconds, char* line, size_t size)
{
	snprintf(line, size,
		"The disk's daemon %d stopped answering: %ld request%s waited on its FUSE connection %lu for %d s "
		"while it made no system call (%s). Its connection is aborted and the daemon killed.\n",
		static_cast<int>(d.daemon), waiting, waiting == 1 ? "" : "s", d.connection, seconds, state_words(state));
}

// What waits on the disk fails at once, and finds it cut off; its mounter
// reaps the daemon.
void cut_off(watched_disk& d)
{
	d.state.store(kCutOff);
	char path[96];
	snprintf(path, sizeof(path), "%s/%lu/abort", fuse_connections, d.connection);
	const int abort_fd = open(path, O_WRONLY | O_CLOEXEC);
	if (abort_fd >= 0) {
		write_all(abort_fd, "1", 1);
		close(abort_fd);
	}
	kill(d.daemon, SIGKILL);
}

// stalled_disk, with before_cut run after the report and before the
// connection is aborted (run_in_child's parent asks its child then).
// A parent that found it tells the processes and the connections, not
// its own threads and engine: its child tells those.
cut_disk cut_stalled_disk(int fd, const std::function<void()>& before_cut)
{
	if (!watched) return {};
	std::unique_lock<std::mutex> hold(look_lock, std::try_to_lock);
	if (!hold.owns_lock()) return {};
	const auto now = std::chrono::steady_clock::now();
	if (now - last_look < std::chrono::milliseconds(100)) return {};
	last_look = now;
	for (int i = 0; i < kWatchedDisks; ++i) {
		watched_disk& d = watched[i];
		if (d.state.load() != kWatched) continue;
		long waiting;
		daemon_seen seen;
		if (!stalled_for(disk_stall_seconds, d, looks[i], now, waiting, seen)) continue;
		int expected = kWatched;
		if (!d.state.compare_exchange_strong(expected, kCutting)) continue;
		static char report[1 << 16];
		char line[320];
		tell_stall(d, waiting, seen.state, disk_stall_seconds, line, sizeof(line));
		size_t used;
		if (before_cut) {
			UTL_report_text r(report, sizeof(report));
			process_report(r);
			fuse_report(r);
			used = r.used;
		} else {
			used = stall_report_into(report, sizeof(report));
		}
		write_all(fd, "\n", 1);
		write_all(fd, line, strlen(line));
		write_all(fd, report, used);
		if (before_cut) before_cut();
		cut_off(d);
		return {line, d.daemon};
	}
	return {};
}

// The watch of the disks a process mounted, in a process of its own: a
// test's thread that waits on a disk itself cannot look, and nor can any
// other while the process is stopped. It allocates nothing and takes no
// lock, as it is forked from a process whose other threads may hold them.
// It gives the waits of the tests a few seconds' start, as they can also
// have the engine's account told, and it ends with its process.
constexpr int kWatchdogMargin = 3;

[[noreturn]] void disk_watchdog(int lifeline, pid_t owner)
{
	disk_look mine[kWatchedDisks];
	static char report[1 << 16];
	for (;;) {
		pollfd p{lifeline, POLLIN, 0};
		// Readable only at its end: every process that holds the other
		// end, the owner and the children it forked since, has ended.
		if (poll(&p, 1, 200) > 0) _exit(0);
		const auto now = std::chrono::steady_clock::now();
		for (int i = 0; i < kWatchedDisks; ++i) {
			watched_disk& d = watched[i];
			if (d.state.load() != kWatched || d.owner != owner) continue;
			long waiting;
			daemon_seen seen;
			const int waited = d.limit + kWatchdogMargin;
			if (!stalled_for(waited, d, mine[i], now, waiting, seen)) continue;
			int expected = kWatched;
			if (!d.state.compare_exchange_strong(expected, kCutting)) continue;
			char line[320];
			tell_stall(d, waiting, seen.state, waited, line, sizeof(line));
			UTL_report_text r(report, sizeof(report));
			process_report(r);
			fuse_report(r);
			write_all(2, "\n", 1);
			write_all(2, line, strlen(line));
			write_all(2, report, r.used);
			cut_off(d);
		}
	}
}

// The process whose watchdog this one's memory tells of: a forked child
// starts its own for its own disks.
pid_t watchdog_owner = 0;

void start_watchdog()
{
	if (watchdog_owner == getpid()) return;
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0) return;
	const pid_t owner = getpid();
	const pid_t pid = fork();
	if (pid == 0) {
		// Orphaned at once, so that no process of the tests' is left with it
		// to reap. The kernel's own fork: the C library's would take its
		// locks, which another thread may have held when this one forked.
		if (syscall(SYS_fork) != 0) _exit(0);
		// Only its output kept: a copy of the test's descriptors would hold
		// back an end another test waits to see closed.
		if (ends[0] != 3) dup2(ends[0], 3);
		syscall(SYS_close_range, 4U, ~0U, 0U);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		if (!tree_root) tree_root = owner;
		prctl(PR_SET_NAME, "qvt-diskwatch");
		disk_watchdog(3, owner);
	}
	close(ends[0]);
	if (pid < 0) {
		close(ends[1]);
		return;
	}
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
	}
	// The lifeline's other end stays open here, with no name: a child
	// forked later holds it too, so the disks stay watched while it lives.
	watchdog_owner = owner;
}

// The text at the end of an open file, up to size bytes.
std::string file_tail(int fd, size_t size)
{
	struct stat st;
	if (fstat(fd, &st) != 0) return std::string();
	const off_t from = st.st_size > static_cast<off_t>(size) ? st.st_size - static_cast<off_t>(size) : 0;
	std::string tail(static_cast<size_t>(st.st_size - from), '\0');
	const ssize_t n = pread(fd, tail.data(), tail.size(), from);
	tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
	return tail;
}

// Whether a thread waits in the kernel for a FUSE daemon's answer.
bool waits_on_fuse(pid_t pid, pid_t tid)
{
	char path[96], wait[64];
	snprintf(path, sizeof(path), "/proc/%d/task/%d/wchan", static_cast<int>(pid), static_cast<int>(tid));
	read_small(path, wait, sizeof(wait));
	return strstr(wait, "request_wait_answer") || strstr(wait, "fuse");
}

int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Whether the process behind pidfd ended within milliseconds (the whole
// time when the descriptor could not be had).
bool ended_within(int pidfd, int milliseconds)
{
	if (pidfd < 0) {
		usleep(static_cast<useconds_t>(milliseconds) * 1000);
		return false;
	}
	pollfd p{pidfd, POLLIN, 0};
	return poll(&p, 1, milliseconds) > 0;
}

}  // namespace

std::string stall_report()
{
	std::string report(1 << 16, '\0');
	report.resize(stall_report_into(report.data(), report.size()));
	return report;
}

int disk_stall_seconds = 30;

void watch_disk(pid_t daemon, const std::string& mount_point)
{
	struct stat st;
	if (!watched || daemon <= 0 || stat(mount_point.c_str(), &st) != 0) return;
	mount_fuse_control();
	const unsigned long connection = (static_cast<unsigned long>(major(st.st_dev)) << 20) | minor(st.st_dev);
	if (waiting_on(connection) < 0) return;  // nothing to watch it by
	// The kernel gives an ended mount's number to later ones.
	for (int i = 0; i < kWatchedDisks; ++i)
		if (watched[i].state.load() != kFree && watched[i].connection == connection) watched[i].state.store(kFree);
	for (int i = 0; i < kWatchedDisks; ++i) {
		int expected = kFree;
		if (!watched[i].state.compare_exchange_strong(expected, kCutting)) continue;
		++watched[i].generation;
		watched[i].daemon = daemon;
		watched[i].owner = getpid();
		watched[i].limit = disk_stall_seconds;
		watched[i].connection = connection;
		watched[i].state.store(kWatched);
		start_watchdog();
		return;
	}
}

void unwatch_disk(pid_t daemon)
{
	if (!watched) return;
	for (int i = 0; i < kWatchedDisks; ++i)
		if (watched[i].state.load() != kFree && watched[i].daemon == daemon) watched[i].state.store(kFree);
}

bool disk_cut_off(pid_t daemon)
{
	if (!watched) return false;
	for (int i = 0; i < kWatchedDisks; ++i)
		if (watched[i].state.load() == kCutOff && watched[i].daemon == daemon) return true;
	return false;
}

std::string stalled_disk(int fd) { return cut_stalled_disk(fd, {}).said; }

std::string threads_of(pid_t pid)
{
	char report[4096];
	UTL_report_text r(report, sizeof(report));
	thread_report(r, pid);
	return std::string(report, r.used);
}

ChildResult run_in_child(const std::function<void()>& fn, int timeout_seconds)
{
	// Files, not pipes: a chatty child never blocks on a full pipe. Nameless,
	// in the run folder.
	auto scratch = [] {
		int fd = open(run_folder().c_str(), O_TMPFILE | O_RDWR, 0600);
		FILE* f = fd >= 0 ? fdopen(fd, "w+") : nullptr;
		if (!f && fd >= 0) close(fd);
		return f;
	};
	FILE* out = scratch();
	FILE* err = out ? scratch() : nullptr;
	if (!err) {
		// Nothing runs: the result says why, and matches no expected outcome.
		ChildResult r;
		r.err = "run_in_child: no scratch file in " + run_folder() + ": " + strerror(errno);
		if (out) fclose(out);
		return r;
	}
	fflush(stdout);
	fflush(stderr);
	if (!tree_root) tree_root = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		arm_patience(timeout_seconds);
		fn();
		fflush(stdout);
		fflush(stderr);
		exit(0);
	}
	ChildResult r;
	int status = 0;
	const int pidfd = pidfd_of(pid);
	for (;;) {
		const pid_t got = waitpid(pid, &status, WNOHANG);
		if (got == pid) break;
		if (got < 0 && errno != EINTR) {
			status = W_EXITCODE(255, 0);
			break;
		}
		// Reaped here once the child is gone, should the disk be the child's.
		int was_reaper = 0;
		const cut_disk cut = cut_stalled_disk(fileno(err), [&] {
			prctl(PR_GET_CHILD_SUBREAPER, &was_reaper);
			prctl(PR_SET_CHILD_SUBREAPER, 1);
			// The child tells where it stood, the engine's account with it,
			// unless its own thread waits on the disk: then it tells after.
			syscall(SYS_tgkill, pid, pid, kPatienceSignal);
			const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (file_tail(fileno(err), 256).find(kChildReportEnd) == std::string::npos && !waits_on_fuse(pid, pid) &&
				std::chrono::steady_clock::now() < give_up && !ended_within(pidfd, 10)) {
			}
		});
		if (!cut.daemon) {
			ended_within(pidfd, 100);
			continue;
		}
		// What waited on the disk fails now; the child ends with its alarm.
		if (!ended_within(pidfd, 30000)) kill(pid, SIGKILL);
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}
		wait_until([&] { return waitpid(cut.daemon, nullptr, WNOHANG) != 0; }, 30);
		prctl(PR_SET_CHILD_SUBREAPER, was_reaper);
		break;
	}
	if (pidfd >= 0) close(pidfd);
	if (WIFEXITED(status))
		r.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		r.signal = WTERMSIG(status);
	lseek(fileno(out), 0, SEEK_SET);
	lseek(fileno(err), 0, SEEK_SET);
	r.out = drain(fileno(out));
	r.err = drain(fileno(err));
	fclose(out);
	fclose(err);
	return r;
}

std::string threads_now()
{
	int threads = 0, ours = 0;
	if (DIR* d = opendir("/proc/self/task")) {
		while (const dirent* e = readdir(d)) {
			if (e->d_name[0] == '.') continue;
			++threads;
			ours += read_file(std::string("/proc/self/task/") + e->d_name + "/comm").rfind("qv-", 0) == 0;
		}
		closedir(d);
	}
#if defined(__SANITIZE_THREAD__)
	threads = 1 + ours;  // its own threads are not told apart
#endif
	return std::to_string(threads) + " " + std::to_string(ours);
}

int real_openat(int folder, const char* name, int flags, va_list args)
{
	using openat_fn = int (*)(int, const char*, int, ...);
	static const openat_fn real = reinterpret_cast<openat_fn>(dlsym(RTLD_NEXT, "openat"));
	const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
	return real(folder, name, flags, mode);
}

rlim_t address_space_now()
{
	const std::string status = read_file("/proc/self/status");
	const size_t at = status.find("VmSize:");
	return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 7, nullptr, 10) * 1024;
}

namespace {
struct taken_map {
	taken_map* next;
	size_t bytes;
};
}  // namespace

TakenMemory take_all_memory()
{
	TakenMemory taken;
	for (size_t n = 1 << 20; n >= sizeof(void*); n = n > 4096 ? n / 2 : n - 1)
		while (void* p = malloc(n)) {
			*static_cast<void**>(p) = taken.blocks;
			taken.blocks = p;
		}
	// Where malloc gave up, a later call may still map room of its own.
	for (size_t n = size_t(1) << 30; n >= 4096; n /= 2)
		for (;;) {
			void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
			if (p == MAP_FAILED) break;
			*static_cast<taken_map*>(p) = {static_cast<taken_map*>(taken.maps), n};
			taken.maps = p;
		}
	return taken;
}

void give_back_memory(const TakenMemory& taken)
{
	for (void* p = taken.blocks; p;) {
		void* next = *static_cast<void**>(p);
		free(p);
		p = next;
	}
	for (taken_map* m = static_cast<taken_map*>(taken.maps); m;) {
		taken_map* next = m->next;
		munmap(m, m->bytes);
		m = next;
	}
}

}  // namespace qvt
