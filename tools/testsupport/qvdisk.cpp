#include "testsupport/qvdisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "testsupport/qvtest.h"

namespace qvt {

namespace {

std::string quote(const std::string& s)
{
	std::string q = "'";
	for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

// Runs a shell command, its output into log (replaced); its exit status,
// -1 when it did not run or ended by a signal. The system folders are on
// PATH: the tools live there. The command gets none of this process's
// descriptors but its output, and the signals as a fresh program has them:
// a disk's daemon outlives the call, and must neither hold the test's
// files and pipes open nor inherit what the calling thread blocks.
int run(const std::string& command, const std::string& log)
{
	const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\"; export PATH; " + command;
	const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_adddup2(&fa, 1, 2);
	posix_spawn_file_actions_addclosefrom_np(&fa, 3);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t none, all;
	sigemptyset(&none);
	sigfillset(&all);
	posix_spawnattr_setsigmask(&attr, &none);
	posix_spawnattr_setsigdefault(&attr, &all);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	pid_t pid = -1;
	int status = 0;
	bool ended = false;
	if (posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char* const*>(argv), environ) == 0) {
		pid_t got;
		while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
		}
		ended = got == pid;
	}
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tool's messages on one line: banners come first, the error last.
std::string messages(const std::string& file)
{
	std::string out, line;
	std::istringstream in(read_file(file));
	while (std::getline(in, line))
		if (!line.empty()) out += (out.empty() ? "" : "; ") + line;
	return out.empty() ? "no message" : out;
}

// The device losetup --show named, empty when none.
std::string loop_named(const std::string& file)
{
	std::string line;
	std::istringstream in(read_file(file));
	while (std::getline(in, line))
		if (line.compare(0, 9, "/dev/loop") == 0) return line;
	return std::string();
}

constexpr long kFuseMagic = 0x65735546;

// This process's child that runs the disk's program with device open;
// 0 when none is found.
pid_t daemon_of(const std::string& device)
{
	DIR* d = opendir("/proc");
	if (!d) return 0;
	pid_t found = 0;
	while (const dirent* e = readdir(d)) {
		const pid_t pid = atoi(e->d_name);
		if (pid <= 0) continue;
		const std::string dir = std::string("/proc/") + e->d_name;
		const std::string stat = read_file(dir + "/stat");
		const size_t paren = stat.rfind(')');
		if (paren == std::string::npos || atoi(stat.c_str() + paren + 4) != getpid()) continue;
		const std::string fds = dir + "/fd/";
		if (DIR* f = opendir(fds.c_str())) {
			while (const dirent* fe = readdir(f)) {
				char target[PATH_MAX];
				const ssize_t n = readlink((fds + fe->d_name).c_str(), target, sizeof(target) - 1);
				if (n > 0 && std::string(target, static_cast<size_t>(n)) == device) found = pid;
			}
			closedir(f);
		}
		if (found) break;
	}
	closedir(d);
	return found;
}

// Daemons whose disks went while a file kept them busy: reaped once they end.
std::vector<pid_t> unreaped;

void reap_ended()
{
	std::erase_if(unreaped, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

void (*stall_reporter)(const std::string& text) = nullptr;

// The number a small file holds; -1 when it cannot be read.
long read_number(const std::string& path)
{
	const std::string text = read_file(path);
	return text.empty() ? -1 : strtol(text.c_str(), nullptr, 10);
}

// A process's state letter and the processor time it has had, in ticks;
// false once it is gone.
bool process_stat(pid_t pid, char& state, unsigned long long& ticks)
{
	const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
	const size_t paren = stat.rfind(')');
	if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
	std::istringstream in(stat.substr(paren + 2));
	std::string field[13];
	for (std::string& f : field) in >> f;
	state = field[0].empty() ? '?' : field[0][0];
	ticks = strtoull(field[11].c_str(), nullptr, 10) + strtoull(field[12].c_str(), nullptr, 10);
	return state != 'Z' && state != 'X';
}

// The directory of the FUSE connection that serves the mount at point,
// with the control file system mounted when it is missing and this process
// may; empty when it cannot be read.
std::string connection_of(const std::string& point)
{
	struct stat st;
	if (stat(point.c_str(), &st) != 0) return std::string();
	const char* connections = "/sys/fs/fuse/connections";
	struct statfs fs;
	if (statfs(connections, &fs) == 0 && fs.f_type != 0x65735543) mount("fusectl", connections, "fusectl", 0, nullptr);
	// Named by the device number as the kernel keeps it.
	const unsigned long id = (static_cast<unsigned long>(major(st.st_dev)) << 20) | minor(st.st_dev);
	const std::string dir = std::string(connections) + "/" + std::to_string(id) + "/";
	return read_number(dir + "waiting") < 0 ? std::string() : dir;
}

}  // namespace

// Watches the daemon while the disk is mounted: requests that wait while
// the daemon neither runs nor gets processor time, for stall_seconds on
// end, are a stall, never to be answered. Its connection is aborted and
// the test told.
struct ExfatDisk::Watch {
	Watch(const std::string& connection, pid_t daemon) : connection(connection), daemon(daemon)
	{
		thread = std::thread([this] { run(); });
	}
	~Watch()
	{
		{
			std::lock_guard<std::mutex> hold(lock);
			done = true;
		}
		wake.notify_all();
		thread.join();
	}
	void run()
	{
		using clock = std::chrono::steady_clock;
		auto since = clock::now();
		long last_waiting = -1;
		unsigned long long last_ticks = 0;
		std::unique_lock<std::mutex> hold(lock);
		while (!wake.wait_for(hold, std::chrono::milliseconds(100), [this] { return done; })) {
			const long waiting = read_number(connection + "waiting");
			char state = '?';
			unsigned long long ticks = 0;
			if (waiting < 0 || !process_stat(daemon, state, ticks)) continue;
			const auto now = clock::now();
			if (waiting == 0 || state == 'R' || ticks != last_ticks || waiting != last_waiting) {
				since = now;
				last_ticks = ticks;
				last_waiting = waiting;
				continue;
			}
			if (now - since < std::chrono::duration<double>(ExfatDisk::stall_seconds)) continue;
			hold.unlock();
			char head[256];
			snprintf(head, sizeof(head),
				"The exFAT disk's daemon %d left %ld requests unanswered for %.0f s, in state %c and given no "
				"processor time: its connection is aborted. Where the test stood:\n",
				static_cast<int>(daemon), waiting, std::chrono::duration<double>(now - since).count(), state);
			std::string text = head + qvt::stall_report();
			write_file(connection + "abort", "1\n");
			fprintf(stderr, "%s", text.c_str());
			if (stall_reporter) stall_reporter(text);
			hold.lock();
			report = std::move(text);
			return;
		}
	}

	const std::string connection;
	const pid_t daemon;
	std::mutex lock;
	std::condition_variable wake;
	bool done = false;
	std::string report;
	std::thread thread;
};

ExfatDisk::ExfatDisk(const std::string& folder, const std::string& size)
{
	std::string base = folder;
	if (base.empty() || base.back() != '/') base += '/';
	image = base + "exfat.img";
	mount_point = base + "exfat/";
	log = base + "exfat.log";
	if (geteuid() != 0) {
		reason = "not root: attaching and mounting a disk needs root";
		return;
	}
	if (access("/dev/fuse", R_OK | W_OK) != 0) {
		reason = std::string("no /dev/fuse: ") + strerror(errno);
		return;
	}
	make_dirs(mount_point);
	if (!exists(mount_point)) {
		reason = "cannot make " + mount_point + ": " + strerror(errno);
		return;
	}
	for (const char* tool : {"truncate", "mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"})
		if (run(std::string("command -v ") + tool, log) != 0) {
			reason = std::string(tool) + " is not installed (exfatprogs, exfat-fuse)";
			return;
		}
	if (run("truncate -s " + quote(size) + " " + quote(image), log) != 0 ||
		run("mkfs.exfat " + quote(image), log) != 0) {
		reason = "no exFAT image made: " + messages(log);
		return;
	}
	// losetup finds a free device and retries when another program takes
	// it first, so test programs running at once each get their own.
	if (run("losetup -f --show " + quote(image), log) == 0) loop = loop_named(log);
	if (loop.empty()) {
		reason = "no free loop device: " + messages(log);
		return;
	}
	// As the kernel names the image it holds.
	char real[PATH_MAX];
	image_real = realpath(image.c_str(), real) ? real : image;
	// The daemon leaves its starter for the background: it becomes this
	// process's child, for the reports of a stuck test to tell and for the
	// unmount to reap, rather than a zombie of the machine's first process.
	reap_ended();
	int was_reaper = 0;
	prctl(PR_GET_CHILD_SUBREAPER, &was_reaper);
	prctl(PR_SET_CHILD_SUBREAPER, 1);
	const int mounted_status = run("mount.exfat-fuse " + quote(loop) + " " + quote(mount_point), log);
	prctl(PR_SET_CHILD_SUBREAPER, was_reaper);
	fuse_daemon = daemon_of(loop);
	if (mounted_status != 0) {
		reason = "exfat-fuse could not mount " + loop + ": " + messages(log);
		run("losetup -d " + quote(loop), log);
		loop.clear();
		if (fuse_daemon) kill(fuse_daemon, SIGKILL);
		forget_daemon();
		return;
	}
	mounted = true;
	// Detached now, the device goes by itself once the disk's process lets
	// go of it after unmounting, even should this process die first; and a
	// later detach can never take a device another program has since made.
	run("losetup -d " + quote(loop), log);
	struct statfs fs;
	if (statfs(mount_point.c_str(), &fs) != 0 || fs.f_type != kFuseMagic) {
		reason = "exfat-fuse reported success but " + mount_point + " is no FUSE mount";
		return;
	}
	const std::string connection = connection_of(mount_point);
	if (fuse_daemon && !connection.empty()) watch = std::make_unique<Watch>(connection, fuse_daemon);
}


std::string ExfatDisk::stall_report() const
{
	if (!watch) return std::string();
	std::lock_guard<std::mutex> hold(watch->lock);
	return watch->report;
}

void on_disk_stall(void (*report)(const std::string& text)) { stall_reporter = report; }

bool ExfatDisk::attached() const
{
	if (loop.empty()) return false;
	std::string held = read_file("/sys/block/" + loop.substr(5) + "/loop/backing_file");
	while (!held.empty() && held.back() == '\n') held.pop_back();
	// The kernel adds " (deleted)" once the image's name is gone.
	return !held.empty() && (held == image_real || held == image_real + " (deleted)");
}

void ExfatDisk::forget_daemon()
{
	if (fuse_daemon) unreaped.push_back(fuse_daemon);
	fuse_daemon = 0;
	reap_ended();
}

ExfatDisk::~ExfatDisk()
{
	if (!mounted) {
		forget_daemon();
		return;
	}
	// Watched until unmounted: the unmount waits for the daemon too.
	const int unmounted = run("umount " + quote(mount_point), log);
	const bool stalled = !stall_report().empty();
	watch.reset();
	// A stalled daemon serves nothing more, and may never end by itself.
	if (stalled && fuse_daemon && kill(fuse_daemon, SIGKILL) == 0 &&
		wait_until([this] { return waitpid(fuse_daemon, nullptr, WNOHANG) != 0; }, 10))
		fuse_daemon = 0;
	if (unmounted != 0 || stalled) {
		// Something still has it open: out of the tree all the same. The
		// device goes once the last holder closes it, and the daemon ends.
		if (unmounted != 0) run("umount -l " + quote(mount_point), log);
		forget_daemon();
		return;
	}
	// The disk's process closes the device and ends a moment after the
	// unmount.
	if (fuse_daemon && !wait_until([this] { return waitpid(fuse_daemon, nullptr, WNOHANG) != 0; }))
		fprintf(stderr, "ExfatDisk: the daemon %d of %s did not end\n", static_cast<int>(fuse_daemon), image.c_str());
	else
		fuse_daemon = 0;
	forget_daemon();
	if (!wait_until([this] { return !attached(); }))
		fprintf(stderr, "ExfatDisk: %s still holds %s\n", loop.c_str(), image.c_str());
}

SmallDisk::SmallDisk(const std::string& point, const std::string& options) : at(point)
{
	while (at.size() > 1 && at.back() == '/') at.pop_back();
	if (geteuid() != 0) {
		reason = "mounting a small file system needs root";
		return;
	}
	make_dirs(at + "/");
	if (mount("qvtest", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
		reason = std::string("cannot mount tmpfs: ") + strerror(errno);
}

SmallDisk::~SmallDisk()
{
	if (reason.empty()) umount2(at.c_str(), MNT_DETACH);
}

}  // namespace qvt
