// qv-test: ui
// The installer program itself under Xvfb: its window appears, the window
// manager's close request ends it with status 0, and the shut-down stops
// the threads and writes the preferences (not under "--fps_test").
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// Runs the real installer as a child process and judges it from outside. The child gets a fresh
// folder as HOME, the parent finds its window by name, asks it to close and reaps it. The test
// then reads the exit status, the end of the log and the preferences folder.
const std::string program = std::string(QV_BINARY_DIR) + "/Installer-f/aviarix_installer";

// The mapped top-level window named "Vireld", or 0.
Window find_window(Display* d)
{
	Window root = DefaultRootWindow(d), parent, *kids = nullptr;
	unsigned n = 0;
	Window found = 0;
	// Lists direct children of the root only, so a window reparented into a frame would not be
	// found.
	if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
	for (unsigned i = 0; i < n && !found; ++i) {
		char* name = nullptr;
		XWindowAttributes a;
		if (XFetchName(d, kids[i], &name) && name) {
			if (std::string(name) == "Vireld" && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
				found = kids[i];
			XFree(name);
		}
	}
	if (kids) XFree(kids);
	return found;
}

std::vector<std::string> entries(const std::string& folder)
{
	std::vector<std::string> out;
	// A folder that is missing gives the same empty list as one without visible entries.
	if (DIR* d = opendir(folder.c_str())) {
		while (dirent* e = readdir(d))
			if (e->d_name[0] != '.') out.push_back(e->d_name);
		closedir(d);
	}
	return out;
}

struct run_result {
	bool window = false;
	// Stays -1 unless the program exits by itself, so a crash or a forced kill never passes for
	// status 0.
	int status = -1;
};

run_result run_and_close(const qvt::TempDir& home, const std::vector<std::string>& options, const std::string& shot)
{
	run_result r;
	pid_t pid = fork();
	if (pid == 0) {
		// Set in the child, so the test's own HOME stays as it was.
		setenv("HOME", home.path().c_str(), 1);
		freopen((home / "stdout.txt").c_str(), "w", stdout);
		std::vector<const char*> argv{program.c_str()};
		for (const std::string& o : options) argv.push_back(o.c_str());
		argv.push_back(nullptr);
		execv(program.c_str(), const_cast<char* const*>(argv.data()));
		_exit(127);
	}
	Display* d = XOpenDisplay(nullptr);
	Window w = 0;
	int status = 0;
	bool ended = false;
	qvx::pump([] {}, [&] {
		// A reaped child cannot be waited for again, so its end is remembered in ended. This also
		// stops the wait early when the program quits before showing a window.
		if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
		return ended || (w = find_window(d)) != 0;
	});
	r.window = w != 0;
	if (w) {
		// A few frames, then a look at it.
		for (int i = 0; i < 20; ++i) usleep(20000);
		if (!shot.empty()) qvx::save_png(d, w, shot);
		qvx::press_close_box(d, w);
	}
	if (!ended) {
		qvx::pump([] {}, [&] { return waitpid(pid, &status, WNOHANG) == pid && (ended = true); });
		if (!ended) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
		}
	}
	XCloseDisplay(d);
	if (ended && WIFEXITED(status)) r.status = WEXITSTATUS(status);
	return r;
}

}  // namespace

TEST(Program, OpensItsWindowAndClosesCleanlyWhenAsked)
{
	qvx::Xvfb server;
	ASSERT_TRUE(server.ok());
	std::string shots = std::string(QV_BINARY_DIR) + "/screens/";
	mkdir(shots.c_str(), 0755);
	const struct {
		std::vector<std::string> options;
		bool prefs;
	} cases[] = {
		{{"--lang=en"}, true},
		{{"--lang=en", "--fps_test"}, false},
	};
	for (const auto& c : cases) {
		// A new home for each case, so preferences written by the first run cannot show up in the
		// second.
		qvt::TempDir home;
		run_result r = run_and_close(home, c.options, c.prefs ? shots + "program.png" : "");
		SCOPED_TRACE(c.options.back());
		EXPECT_TRUE(r.window) << qvt::read_file(home / "stdout.txt");
		EXPECT_EQ(r.status, 0) << qvt::read_file(home / "stdout.txt");
		std::string log = qvt::read_file(home / "Aviarix Installer Log.txt");
		const std::string last = "Clean exit from threads.\n";
		// Guards the subtraction below: with a 10-byte log and the 25-byte last line, the unsigned
		// difference would wrap and substr would throw.
		ASSERT_GE(log.size(), last.size());
		EXPECT_EQ(log.substr(log.size() - last.size()), last) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
		EXPECT_EQ(!entries(home / ".aviarix").empty(), c.prefs);
	}
}
