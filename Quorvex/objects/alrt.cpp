#include "Quorvex/objects/alrt.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"

extern char** environ;

namespace {
int in_alert = 0;

std::string location_text(const char* file, int line)
{
	std::string f = file ? file : "";
	size_t slash = f.rfind('/');
	if (slash != std::string::npos) f = f.substr(slash + 1);
	return "(" + f + ":" + std::to_string(line) + ")";
}

void log_box(const std::string& t1, const std::string& t2, const std::string& t3,
	const std::string& t4, const std::string& where)
{
	static const char rule[] =
		"+-------------------------------------------------------------------------------";
	aviarix_log_write(3, "SYS", "%s", rule);
	for (const std::string* t : {&t1, &t2, &t3, &t4, &where})
		aviarix_log_write(3, "SYS", "| %s", t->c_str());
	aviarix_log_write(3, "SYS", "%s", rule);
	aviarix_log_flush();
}

[[noreturn]] void fatal_end(int status)
{
	// Leave full screen and close the windows: none of these exist yet
	// without a window. Preferences are not written on this path.
	KVRNSocket::ShutdownNetworking();
	if (xer.is_open()) xer.close();
	WIN_quit_app();
	exit(status);
}
}  // namespace

int alert_exit_status(int kind)
{
	// A fatal error must not look like success to whoever started us.
	return (kind == 2 || kind == 3) ? 1 : 0;
}

void __MACIBM_alert(int return_window, const std::string& text1, const std::string& text2,
	const std::string& text3, const std::string& text4, int kind, const char* file, int line)
{
	(void)return_window;
	// Only the main thread shows alerts; a worker's goes to it as a record,
	// and kinds 2 and 3 end the worker there.
	if (THREAD_is_inited() && !THREAD_is_main_thread()) {
		THREAD_send_exception(exce_class(text1, text2, text3, text4, file, line, kind));
		return;
	}
	std::string where = location_text(file, line);

	if (UTL_cmdline::no_alerts()) {
		log_box(text1, text2, text3, text4, where);
		if (kind == 2 || kind == 3) _exit(1);
		return;
	}

	int reentered = in_alert;
	in_alert = 1;
	if (reentered || !ogl_inited) {
		std::string all = text1 + "\n" + text2 + "\n" + text3 + "\n" + text4;
		WIN_standard_alert(all.c_str());
	}
	if (kind >= 1 || reentered) log_box(text1, text2, text3, text4, where);
	if (reentered) fatal_end(1);
	if (kind == 2 || kind == 3) fatal_end(alert_exit_status(kind));
	in_alert = 0;
}

void go_to_URL(const std::string& url)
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
}
