#include "Quorvex/Files/FILE_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_globals.h"

int launch_app(const std::string& path, const std::string& arg, int quit_cleanly, int with_argv0)
{
	(void)with_argv0;  // a program always gets its own path first
	std::string p = path;
	if (!p.empty() && p.back() == '/') p.pop_back();
	set_path_to_full(p);
	xer << "Launching: " << p << " with " << arg << "\n";

	std::string dash_path = "-path";
	std::vector<char*> argv{p.data()};
	if (!arg.empty()) {
		argv.push_back(dash_path.data());
		argv.push_back(const_cast<char*>(arg.c_str()));
	}
	argv.push_back(nullptr);
	return launch_app_lowlevel(p.c_str(), argv.data(), quit_cleanly);
}

int launch_app_lowlevel(const char* path, char* const argv[], int quit_cleanly)
{
	char* const own[] = {const_cast<char*>(path), nullptr};
	if (!argv || !argv[0]) argv = own;

	// The child reports a failed execv through this pipe; a successful one
	// closes it (close-on-exec), so the parent reads nothing.
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0) return errno;
	pid_t pid = fork();
	if (pid < 0) {
		int err = errno;
		close(report[0]);
		close(report[1]);
		return err;
	}
	if (pid == 0) {
		// Ours to ignore, not the program's: a file-size limit ends it as
		// it would end any program, and so does writing to a closed pipe;
		// nor does it inherit a signal this thread blocked. Only calls
		// safe between fork and exec.
		struct sigaction dfl = {};
		dfl.sa_handler = SIG_DFL;
		sigemptyset(&dfl.sa_mask);
		sigaction(SIGXFSZ, &dfl, nullptr);
		sigaction(SIGPIPE, &dfl, nullptr);
		sigprocmask(SIG_SETMASK, &dfl.sa_mask, nullptr);
		execv(path, argv);
		int err = errno;
		ssize_t unused = write(report[1], &err, sizeof(err));
		(void)unused;
		_exit(127);
	}
	close(report[1]);
	int err = 0;
	ssize_t n;
	do {
		n = read(report[0], &err, sizeof(err));
	} while (n < 0 && errno == EINTR);
	close(report[0]);
	if (n == static_cast<ssize_t>(sizeof(err))) {
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
		}
		return err ? err : ENOEXEC;
	}

	// The program runs. One started from our temporary folder (the copy of
	// ourselves off a disc) still needs that folder, so it stays.
	keep_OS_temp_folder_for(path);
	if (quit_cleanly) {
		MACIBM_finishup(1);
		exit(0);
	}
	_exit(1);
}
