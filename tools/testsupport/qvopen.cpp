#include "testsupport/qvopen.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "testsupport/qvtest.h"

namespace qvt {

namespace {
void on_wake(int) {}

// Whether thread tid sleeps, interruptibly, in an open: the writer waiting
// for a reader of its FIFO.
bool blocked_in_open(long tid)
{
	const std::string task = "/proc/self/task/" + std::to_string(tid) + "/";
	const std::string stat = read_file(task + "stat");
	const size_t name_end = stat.rfind(')');
	if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) return false;
	// Where the kernel does not show the call, the sleep alone tells.
	const std::string call = read_file(task + "syscall");
	if (call.empty()) return true;
	const long nr = strtol(call.c_str(), nullptr, 10);
#ifdef SYS_open
	if (nr == SYS_open) return true;
#endif
	return nr == SYS_openat;
}
}  // namespace

// A kernel's writer blocked in opening a FIFO waits for the count of its
// readers' opens to change, and once it changed its open succeeds even
// with a signal pending. So: start a writer, wait until it sleeps in its
// open, run fn, then signal the writer (no SA_RESTART). Its open returns a
// descriptor if fn opened the FIFO for reading in between, however briefly
// and however late the writer ran, and fails with EINTR otherwise: an
// answer that depends on no timing.
bool fifo_opened_during(const std::string& path, const std::function<void()>& fn)
{
	struct sigaction wake = {}, old = {};
	wake.sa_handler = on_wake;
	sigemptyset(&wake.sa_mask);
	if (sigaction(SIGUSR2, &wake, &old) != 0) throw std::runtime_error("sigaction failed");
	std::atomic<long> tid{0};
	std::atomic<bool> returned{false};
	int got = -1, err = 0;
	std::thread writer([&] {
		sigset_t wake_set;
		sigemptyset(&wake_set);
		sigaddset(&wake_set, SIGUSR2);
		pthread_sigmask(SIG_UNBLOCK, &wake_set, nullptr);
		tid = syscall(SYS_gettid);
		got = open(path.c_str(), O_WRONLY | O_CLOEXEC);
		err = errno;
		if (got >= 0) close(got);
		returned = true;
	});
	// Ends the writer's wait by opening the FIFO for reading ourselves.
	auto release = [&] {
		int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		writer.join();
		if (fd >= 0) close(fd);
		sigaction(SIGUSR2, &old, nullptr);
	};
	if (!wait_until([&] { return returned || (tid && blocked_in_open(tid)); })) {
		release();
		throw std::runtime_error("the writer of " + path + " never waited in its open");
	}
	// Nothing can be told when the writer does not wait: the FIFO is open
	// for reading already (a descriptor an earlier fn left open), or it
	// cannot be opened at all.
	if (returned) {
		release();
		if (got >= 0) throw std::runtime_error(path + " is open for reading already, before fn ran");
		throw std::runtime_error("the writer of " + path + " failed: " + strerror(err));
	}
	try {
		fn();
	} catch (...) {
		release();
		throw;
	}
	pthread_kill(writer.native_handle(), SIGUSR2);
	writer.join();
	sigaction(SIGUSR2, &old, nullptr);
	if (got < 0 && err != EINTR) throw std::runtime_error("the writer of " + path + " failed: " + strerror(err));
	return got >= 0;
}

bool inotify_reports_path_opens()
{
	static const bool reports = [] {
		TempDir dir;
		write_file(dir / "probe", "");
		int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		if (watch < 0 || inotify_add_watch(watch, (dir / "probe").c_str(), IN_OPEN) < 0)
			throw std::runtime_error("inotify failed");
		int fd = open((dir / "probe").c_str(), O_PATH | O_CLOEXEC);
		if (fd >= 0) close(fd);
		char events[4096];
		// Events are queued within the open itself.
		const bool seen = read(watch, events, sizeof(events)) > 0;
		close(watch);
		return seen;
	}();
	return reports;
}

}  // namespace qvt
