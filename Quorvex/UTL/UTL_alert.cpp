#include "Quorvex/UTL/UTL_alert.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"

extern char** environ;

namespace {
int in_alert = 0;
std::atomic<bool> ending{false};
// The window can no longer show anything: alerts are told in text.
bool window_lost = false;
// The alert being drawn now, told in text should the window be lost under
// it; told, it is not logged again.
const char* const* drawn_texts = nullptr;
const char* drawn_where = nullptr;
int drawn_kind = 0;
bool drawn_told = false;
UTL_alert_drawer alert_drawer = nullptr;
UTL_alert_teardown alert_teardown = nullptr;

// Every step of an alert below works on fixed buffers: the out-of-memory
// alert takes the same road with nothing left to allocate.

void location_text(char* out, size_t size, const char* file, int line)
{
	const char* f = file ? file : "";
	if (const char* slash = strrchr(f, '/')) f = slash + 1;
	snprintf(out, size, "(%s:%d)", f, line);
}

void log_box(const char* const texts[4], const char* where)
{
	static const char rule[] =
		"+-------------------------------------------------------------------------------";
	aviarix_log_write(3, "SYS", "%s", rule);
	for (int i = 0; i < 4; ++i) aviarix_log_write(3, "SYS", "| %s", texts[i]);
	aviarix_log_write(3, "SYS", "| %s", where);
	aviarix_log_write(3, "SYS", "%s", rule);
	aviarix_log_flush();
}

// The text form: before OpenGL is ready, inside another alert, and in
// programs that draw none.
void print_alert(const char* const texts[4])
{
	printf("Vireld Error:\n%s\n%s\n%s\n%s\nSorry.\n", texts[0], texts[1], texts[2], texts[3]);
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
	ending = true;
	fflush(stdout);
	aviarix_log_flush();
	if (xer.is_open()) xer.close();
	_exit(status);
}

volatile sig_atomic_t status_at_alarm = 1;
void end_at_alarm(int) { _exit(status_at_alarm); }

// However the steps at exit fare (one may wait on a thread that is stuck),
// the process is gone this long after the fatal alert.
const unsigned exit_grace_seconds = 5;

[[noreturn]] void fatal_end(int status)
{
	ending = true;
	// exit() here would run the steps at exit, and the destructors of
	// everything static, under the feet of the main thread, which goes on
	// running; and this thread may hold a lock one of those steps takes.
	if (!on_loop_thread()) end_now(status);
	status_at_alarm = status;
	struct sigaction sa = {};
	sa.sa_handler = end_at_alarm;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGALRM, &sa, nullptr);
	sigset_t alarm_only;
	sigemptyset(&alarm_only);
	sigaddset(&alarm_only, SIGALRM);
	pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
	alarm(exit_grace_seconds);
	// Preferences are not written and the pool is not stopped on this path.
	if (alert_teardown) alert_teardown();
	if (xer.is_open()) xer.close();
	exit(status);
}

bool all_empty(const char* const texts[4]) { return !*texts[0] && !*texts[1] && !*texts[2] && !*texts[3]; }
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
	const char* const texts[4] = {text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str()};
	char where[512];
	location_text(where, sizeof(where), file, line);

	if (UTL_cmdline::no_alerts()) {
		log_box(texts, where);
		if (kind == 2 || kind == 3) _exit(1);
		return;
	}

	int reentered = in_alert;
	in_alert = 1;
	bool told = false;
	if (reentered || !ogl_inited || !alert_drawer || window_lost)
		print_alert(texts);
	else if (!all_empty(texts)) {
		const std::string lines[4] = {text1, text2, text3, text4};
		struct drawing {
			drawing(const char* const* t, const char* w, int k)
			{
				drawn_texts = t;
				drawn_where = w;
				drawn_kind = k;
				drawn_told = false;
			}
			~drawing() { drawn_texts = nullptr; }
		} now_drawn(texts, where, kind);
		alert_drawer(return_window, lines, kind, where);
		told = drawn_told;
	}

	if ((kind >= 1 || reentered) && !told) log_box(texts, where);
	if (reentered) fatal_end(1);
	if (kind == 2 || kind == 3) fatal_end(alert_exit_status(kind));
	in_alert = 0;
}

void UTL_alert_window_lost()
{
	window_lost = true;
	if (!drawn_texts || drawn_told) return;
	// Never seen, and its loop goes on only until the window's loss ends
	// the program: told now.
	drawn_told = true;
	print_alert(drawn_texts);
	if (drawn_kind >= 1) log_box(drawn_texts, drawn_where);
}

void UTL_alert_without_memory(const char* const texts[4], int kind, const char* file, int line)
{
	char where[512];
	location_text(where, sizeof(where), file, line);
	const bool quiet = UTL_cmdline::no_alerts();
	if (!quiet) print_alert(texts);
	log_box(texts, where);
	// Full-screen mode outlives the process: leave it if there is a way.
	if (!quiet && alert_teardown && on_loop_thread()) try {
			alert_teardown();
		} catch (const std::bad_alloc&) {
		}
	end_now(quiet ? 1 : alert_exit_status(kind));
}

bool go_to_URL(const std::string& url)
{
	xer << "Opening: " << url << "\n";
	xer.flush();
	// Run directly, without a shell, so the address is never interpreted.
	const char* argv[] = {"xdg-open", url.c_str(), nullptr};
	pid_t pid = 0;
	int status = -1;
	// The signals this program ignores, and any it blocks, are not the
	// opener's nor the browser's: they start with the defaults.
	posix_spawnattr_t attr;
	sigset_t ours, none;
	sigemptyset(&ours);
	sigaddset(&ours, SIGXFSZ);
	sigaddset(&ours, SIGPIPE);
	sigemptyset(&none);
	const bool set = posix_spawnattr_init(&attr) == 0;
	if (set) {
		posix_spawnattr_setsigdefault(&attr, &ours);
		posix_spawnattr_setsigmask(&attr, &none);
		posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
	}
	if (set && posix_spawnp(&pid, "xdg-open", nullptr, &attr, const_cast<char* const*>(argv), environ) == 0) {
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}
	}
	if (set) posix_spawnattr_destroy(&attr);
	xer << "Result: " << status << "\n";
	xer.flush();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
