#include "Quorvex/UTL/UTL_alert.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"

extern char** environ;

namespace {
int in_alert = 0;
std::atomic<bool> ending{false};
UTL_alert_drawer alert_drawer = nullptr;
UTL_alert_teardown alert_teardown = nullptr;

std::string location_text(const char* file, int line)
{
	std::string f = file ? file : "";
	size_t slash = f.rfind('/');
	if (slash != std::string::npos) f = f.substr(slash + 1);
	return "(" + f + ":" + std::to_string(line) + ")";
}

void log_box(const std::string* texts, const std::string& where)
{
	static const char rule[] =
		"+-------------------------------------------------------------------------------";
	aviarix_log_write(3, "SYS", "%s", rule);
	for (int i = 0; i < 4; ++i) aviarix_log_write(3, "SYS", "| %s", texts[i].c_str());
	aviarix_log_write(3, "SYS", "| %s", where.c_str());
	aviarix_log_write(3, "SYS", "%s", rule);
	aviarix_log_flush();
}

// The text form: before OpenGL is ready, inside another alert, and in
// programs that draw none.
void print_alert(const std::string* texts)
{
	std::string all = texts[0] + "\n" + texts[1] + "\n" + texts[2] + "\n" + texts[3];
	printf("Vireld Error:\n%s\nSorry.\n", all.c_str());
	fflush(stdout);
}

// The thread that runs the program's loop: the one the thread front end
// calls main, or before it (and in programs without it) the process's
// first thread.
bool on_loop_thread()
{
	if (THREAD_is_inited()) return THREAD_is_main_thread();
	return gettid() == getpid();
}

// Ends the process at once: what the log holds reaches its file, and
// nothing else runs.
[[noreturn]] void end_now(int status)
{
	fflush(stdout);
	aviarix_log_flush();
	if (xer.is_open()) xer.close();
	_exit(status);
}

[[noreturn]] void fatal_end(int status)
{
	ending = true;
	// exit() here would run the steps at exit, and the destructors of
	// everything static, under the feet of the main thread, which goes on
	// running; and this thread may hold a lock one of those steps takes.
	if (!on_loop_thread()) end_now(status);
	// Preferences are not written and the pool is not stopped on this path.
	if (alert_teardown) alert_teardown();
	if (xer.is_open()) xer.close();
	exit(status);
}
}  // namespace

void UTL_alert_register(UTL_alert_drawer drawer, UTL_alert_teardown teardown)
{
	alert_drawer = drawer;
	alert_teardown = teardown;
}

int UTL_in_alert() { return in_alert; }

bool UTL_ending() { return ending.load(); }

void UTL_ignore_file_size_signal()
{
	struct sigaction sa = {};
	sa.sa_handler = SIG_IGN;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGXFSZ, &sa, nullptr);
}

int alert_exit_status(int kind)
{
	// A fatal error must not look like success to whoever started us.
	return (kind == 2 || kind == 3) ? 1 : 0;
}

// Weak: tests of the readers record alerts with one of their own.
__attribute__((weak)) void __MACIBM_alert(int return_window, const std::string& text1, const std::string& text2,
	const std::string& text3, const std::string& text4, int kind, const char* file, int line)
{
	// Only the main thread shows alerts; a worker's goes to it as a record,
	// and kinds 2 and 3 end the worker there.
	if (THREAD_is_inited() && !THREAD_is_main_thread()) {
		THREAD_send_exception(exce_class(text1, text2, text3, text4, file, line, kind));
		return;
	}
	const std::string texts[4] = {text1, text2, text3, text4};
	std::string where = location_text(file, line);

	if (UTL_cmdline::no_alerts()) {
		log_box(texts, where);
		if (kind == 2 || kind == 3) _exit(1);
		return;
	}

	int reentered = in_alert;
	in_alert = 1;
	if (reentered || !ogl_inited || !alert_drawer)
		print_alert(texts);
	else if (!(text1.empty() && text2.empty() && text3.empty() && text4.empty()))
		alert_drawer(return_window, texts, kind, where);

	if (kind >= 1 || reentered) log_box(texts, where);
	if (reentered) fatal_end(1);
	if (kind == 2 || kind == 3) fatal_end(alert_exit_status(kind));
	in_alert = 0;
}

bool go_to_URL(const std::string& url)
{
	xer << "Opening: " << url << "\n";
	xer.flush();
	// Run directly, without a shell, so the address is never interpreted.
	const char* argv[] = {"xdg-open", url.c_str(), nullptr};
	pid_t pid = 0;
	int status = -1;
	if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}
	}
	xer << "Result: " << status << "\n";
	xer.flush();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
