// The installer program under Xvfb for the end-to-end tests: a generated
// release served by nginx on loopback, the program started with a scratch
// HOME and TMPDIR, the user's clicks sent with XTEST, and the log, the
// registry and the files read back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "Installer-f/engine_rig.h"
#include "Installer-f/wizard.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"
// Xlib's macros last: they clash with the test framework's names.
#include "testsupport/qvx.h"
#include <X11/keysym.h>

namespace wizard_e2e {


inline const std::string program = std::string(QV_BINARY_DIR) + "/Installer-f/aviarix_installer";
// The same program with an engine clock 40 times as fast, for tests that
// wait out its rests and give-up time.
inline const std::string program_fast_clock = std::string(QV_BINARY_DIR) + "/Installer-f/aviarix_installer_fast_clock";

class Wizard : public testing::Test {
protected:
	void SetUp() override
	{
		if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
		ASSERT_TRUE(x.ok());
		qvt::make_dirs(home);
		qvt::make_dirs(tmp);
	}
	void TearDown() override
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if (dpy) XCloseDisplay(dpy);
		nginx.stop();
	}

	// A release on one download server (and a further one when given) and
	// the web server; gen_args are the generator's options, web the folder
	// whose server list the web server serves.
	void serve(const std::string& extra_server = "", const std::string& gen_args = "--files 40 --size 400K --tree",
		const std::string& web = "web")
	{
		ASSERT_TRUE(nginx.start({.sites = 2})) << nginx.error();
		std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel + "' " + gen_args + " --server " +
			nginx.host(0) + "/";
		if (!extra_server.empty()) cmd += " --server " + extra_server + "/";
		cmd += " > /dev/null";
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
		for (int i = 0; i < 2; ++i) {
			std::string root = nginx.root(i);
			root.pop_back();
			qvt::remove_tree(root);
			std::string target = i == 0 ? rel + "/srv/0" : rel + "/" + web;
			ASSERT_EQ(symlink(target.c_str(), root.c_str()), 0);
		}
	}

	// Takes every other one of the given files (paths under the first
	// server's root, "/" first) off the first server until
	// restore_first_server: a run that needs them stays under way, as they
	// rest after its refusals, however long a test takes to act on it.
	void hide_on_first_server(const std::vector<std::string>& requests)
	{
		for (size_t i = 0; i < requests.size(); i += 2) {
			const std::string away = rel + "/away" + requests[i];
			qvt::make_dirs(away.substr(0, away.rfind('/') + 1));
			ASSERT_EQ(rename((rel + "/srv/0" + requests[i]).c_str(), away.c_str()), 0) << requests[i];
			hidden.push_back(requests[i]);
		}
	}
	void restore_first_server()
	{
		for (const std::string& r : hidden)
			ASSERT_EQ(rename((rel + "/away" + r).c_str(), (rel + "/srv/0" + r).c_str()), 0) << r;
		hidden.clear();
	}

	// English unless told: no language chooser.
	void start(const std::string& extra = "--lang=en")
	{
		// A program started again has a window of its own: the last one's
		// id may be another's by now, or no one's.
		input.reset();
		win = 0;
		if (dpy) XCloseDisplay(dpy);
		dpy = nullptr;
		log_path = dir / "log.txt";
		unlink(log_path.c_str());
		const std::string log_opt = "--log_path=" + log_path;
		pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			for (const auto& [resource, most] : limits) {
				const rlimit limit{most, most};
				if (setrlimit(resource, &limit) != 0) _exit(125);
			}
			setenv("HOME", home.substr(0, home.size() - 1).c_str(), 1);
			setenv("TMPDIR", tmp.c_str(), 1);
			setenv("AVIARIX_WEB_HOST", nginx.host(1).c_str(), 1);
			setenv("QV_SIM_MARKER", marker.c_str(), 1);
			execl(exe.c_str(), exe.c_str(), "--qa_script", log_opt.c_str(), extra.c_str(), (char*)nullptr);
			_exit(126);
		}
		ASSERT_TRUE(wait_log("Wizard screen: demo_start")) << log();
		find_window();
	}

	void find_window()
	{
		dpy = XOpenDisplay(x.display().c_str());
		ASSERT_NE(dpy, nullptr);
		// The program may end at any click that ends it, the test's next
		// look at its window or input aimed at it then finds no window:
		// nothing to stop the test for. Anything else is as Xlib tells it.
		static const XErrorHandler xlib_default = XSetErrorHandler(nullptr);
		XSetErrorHandler([](Display* d, XErrorEvent* e) {
			return e->error_code == BadWindow || e->error_code == BadDrawable ? 0 : xlib_default(d, e);
		});
		auto start = std::chrono::steady_clock::now();
		while (!win && std::chrono::steady_clock::now() - start < qvt::patience) {
			Window root_ret, parent, *kids = nullptr;
			unsigned n = 0;
			if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &kids, &n)) {
				for (unsigned i = 0; i < n; ++i) {
					XWindowAttributes a;
					if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable && a.width == 800 &&
						a.height == 600)
						win = kids[i];
				}
				if (kids) XFree(kids);
			}
			if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		ASSERT_NE(win, 0u);
		input = std::make_unique<qvx::Input>(win);
	}

	std::string log() { return qvt::exists(log_path) ? qvt::read_file(log_path) : std::string(); }
	// Waits for what must come; running out of patience is the failure.
	bool wait_log(const std::string& text)
	{
		return wait_for([&] { return log().find(text) != std::string::npos; });
	}
	// Running out of patience says where the program stood. A test already
	// stopped by a failure waits no more: one patience a test, within the
	// test runner's own limit, so that its message is seen.
	bool wait_for(const std::function<bool()>& done)
	{
		if (HasFatalFailure()) return false;
		auto start = std::chrono::steady_clock::now();
		while (!done()) {
			if (std::chrono::steady_clock::now() - start > qvt::patience) {
				where_it_stood();
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return true;
	}
	void where_it_stood()
	{
		std::cout << "\nThe test ran out of patience. Where the program stood:\n";
		if (pid <= 0) {
			std::cout << "not running\n";
			return;
		}
		std::cout << qvt::threads_of(pid);
		if (!dpy || !win) return;
		std::cout << "CONTINUE " << (lit(next_x) ? "lit" : "greyed") << ", GO BACK " << (lit(back_x) ? "lit" : "greyed")
				  << "\n";
		std::cout << "step row shown: " << shown_step() << "\n";
		const std::string d = std::string(QV_BINARY_DIR) + "/screens/";
		qvt::make_dirs(d);
		if (qvx::save_png(dpy, win, d + "wizard_out_of_patience.png"))
			std::cout << "its window: " << d << "wizard_out_of_patience.png\n";
	}
	int count(const std::string& text)
	{
		std::string l = log();
		int n = 0;
		for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
		return n;
	}

	// Points of the interface, y up from the window's bottom.
	void press(int px, int py)
	{
		input->move(px, py);
		input->button(1, true);
		// Held across frames: push buttons fire on a release in a later frame.
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		input->button(1, false);
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	// CONTINUE and GO BACK, pressed once the screen the log names shows
	// them drawn for use: a screen greys them while it works something out
	// off the window's thread (the sizes of a destination or of an update),
	// and a press then is no press, however soon the work ends; and until
	// its first frame is on display, the window still shows the last
	// screen's buttons.
	static constexpr int next_x = 719, back_x = 600;
	void next_button() { press_when_lit(next_x); }
	void back_button() { press_when_lit(back_x); }
	// A bottom-row button at x drawn for use: blue below its label, where a
	// greyed one is grey.
	bool lit(int px)
	{
		const qvx::Rgb c = qvx::x_pixel(dpy, win, px, 12);
		return c.b >= c.r + 30;
	}
	// The step list's highlighted row in what the window shows (0 the top
	// one, -1 none), and the row of each screen these tests press CONTINUE
	// or GO BACK on: each has a row of its own on its road.
	int shown_step()
	{
		for (int i = 0; i < 8; ++i) {
			int yellow = 0;
			for (const auto& [c, n] : qvx::x_colours(dpy, win, 25, 480 - 20 * i, 175, 8))
				if (c.r > 200 && c.g > 150 && c.b < 170) yellow += n;
			if (yellow) return i;
		}
		return -1;
	}
	static int step_of(const std::string& screen)
	{
		static const std::map<std::string, int> rows = {{"demo_start", 0}, {"see_eula", 1}, {"demo_pick_dest", 3},
			{"net_pick_dest", 1}, {"net_check_disk", 3}};
		auto it = rows.find(screen);
		return it == rows.end() ? -1 : it->second;
	}
	std::string screen_now()
	{
		static const std::string head = "Wizard screen: ";
		const std::string l = log();
		const size_t at = l.rfind(head);
		return at == std::string::npos ? std::string() : l.substr(at + head.size(), l.find('\n', at) - at - head.size());
	}
	void press_when_lit(int px)
	{
		const std::string screen = screen_now();
		const int step = step_of(screen);
		ASSERT_GE(step, 0) << "no step row known for the screen " << screen;
		ASSERT_TRUE(wait_for([&] { return shown_step() == step && lit(px); }))
			<< "the button at x " << px << " of " << screen << " stays greyed\n"
			<< log();
		press(px, 23);
	}
	void quit_button() { press(40, 23); }
	void choice(int i) { press(500, static_cast<int>(350 - wizard_choice_pitch * i)); }
	void licence_box() { press(250, 304); }

	void shot(const std::string& name)
	{
		std::string d = std::string(QV_BINARY_DIR) + "/screens/";
		qvt::make_dirs(d);
		std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few frames drawn
		qvx::save_png(dpy, win, d + "wizard_" + name + ".png");
	}

	int exit_status()
	{
		if (HasFatalFailure()) return -1;
		int status = -1;
		auto start = std::chrono::steady_clock::now();
		while (std::chrono::steady_clock::now() - start < qvt::patience) {
			pid_t r = waitpid(pid, &status, WNOHANG);
			if (r == pid) {
				pid = -1;
				return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return -1;
	}

	// From the welcome screen past the licence to the server check.
	void accept_licence(bool shots = false)
	{
		next_button();
		ASSERT_TRUE(wait_log("Wizard screen: see_eula")) << log();
		if (shots) shot("licence");
		licence_box();
		next_button();
		ASSERT_TRUE(wait_log("Wizard screen: demo_get_updates")) << log();
	}

	// The default road up to the finish screen.
	void install_with_defaults(bool shots)
	{
		if (shots) shot("welcome");
		ASSERT_NO_FATAL_FAILURE(accept_licence(shots));
		ASSERT_TRUE(wait_log("Wizard screen: demo_pick_dest")) << log();
		if (shots) shot("destination");
		next_button();
		ASSERT_TRUE(wait_log("Wizard screen: demo_run_patch")) << log();
		ASSERT_TRUE(wait_log("Wizard screen: demo_done")) << log();
		if (shots) shot("finish");
	}

	qvx::Xvfb x{1024, 768};
	qvt::TempDir dir;
	std::string home = dir / "home/", tmp = dir / "tmp/", rel = dir / "rel", marker = dir / "sim_marker";
	std::vector<std::string> hidden;
	std::string log_path;
	qvt::Nginx nginx{dir / "nginx/"};
	std::string exe = program;  // what start runs
	// Limits of the machine the program runs under (setrlimit's resource
	// and value).
	std::vector<std::pair<int, rlim_t>> limits;
	pid_t pid = -1;
	Display* dpy = nullptr;
	Window win = 0;
	std::unique_ptr<qvx::Input> input;
};

}  // namespace wizard_e2e
