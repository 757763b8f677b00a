#include "testsupport/qvtest.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

namespace qvt {

bool wait_until(const std::function<bool()>& done, double timeout_seconds)
{
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
	while (!done()) {
		if (std::chrono::steady_clock::now() > give_up) return false;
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
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		alarm(static_cast<unsigned>(timeout_seconds));
		fn();
		fflush(stdout);
		fflush(stderr);
		exit(0);
	}
	ChildResult r;
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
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

}  // namespace qvt
