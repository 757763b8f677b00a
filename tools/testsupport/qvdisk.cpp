#include "testsupport/qvdisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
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
		// An unmount waits on the daemon's answer: the watch sees to it.
		pid_t got;
		while ((got = waitpid(pid, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
			stalled_disk();
			usleep(1000);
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

}  // namespace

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
	watch_disk(fuse_daemon, mount_point);
	// Detached now, the device goes by itself once the disk's process lets
	// go of it after unmounting, even should this process die first; and a
	// later detach can never take a device another program has since made.
	run("losetup -d " + quote(loop), log);
	struct statfs fs;
	if (statfs(mount_point.c_str(), &fs) != 0 || fs.f_type != kFuseMagic)
		reason = "exfat-fuse reported success but " + mount_point + " is no FUSE mount";
}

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
	// Watched while the unmount waits on the daemon; out of the tree after.
	const bool unmounted = run("umount " + quote(mount_point), log) == 0;
	unwatch_disk(fuse_daemon);
	if (!unmounted) {
		// Something still has it open: out of the tree all the same. The
		// device goes once the last holder closes it, and the daemon ends.
		run("umount -l " + quote(mount_point), log);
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
