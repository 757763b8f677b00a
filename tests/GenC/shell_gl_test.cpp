// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// The real start-up, the progress panel, the backdrop and the drawn alert
// under Xvfb. Each case starts the program in a forked child, as start-up
// runs once per process; the child prints "FAIL:" lines for the parent.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/keysym.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/LIN/LIN_x11.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

// The program's frame in these tests: the backdrop, and a hook that runs
// at the end of every frame (alerts included).
std::function<void()> per_frame_hook;
// Covers the whole window with texture slot 1043. Texture coordinates are pixels divided by 1024,
// so texels and pixels match one to one: at 800 by 600 they run to 0.78125 and 0.5859375. The
// start-up case compares single pixels with the decoded image and relies on this.
void APP_update()
{
	float w = static_cast<float>(wins.gl_w), h = static_cast<float>(wins.gl_h), k = 1.0f / 1024;
	colr.col_assign(113, 1, 1, 1);
	OGL_2dquad(1043, 113, 1, 0, 0, 0, 0, 0, h, 0, h * k, w, h, w * k, h * k, w, 0, w * k, 0, 1, 0, 0);
}
// An empty std::function throws when called, so cases that set no hook depend on this test.
void APP_per_event_proc()
{
	if (per_frame_hook) per_frame_hook();
}

namespace {

// Counted in the forked child, so the parent's copy stays 0. The child passes its result on
// through its exit status and the printed lines.
int failures = 0;
// Notes a failure and carries on, so one run can report several. A gtest assertion in the child
// would not reach the parent's results.
void check(bool ok, const std::string& what)
{
	if (ok) return;
	printf("FAIL: %s\n", what.c_str());
	// Flushed at once, because buffered output is lost if the child then dies without a normal
	// exit.
	fflush(stdout);
	++failures;
}

std::string screens_dir()
{
	std::string d = std::string(QV_BINARY_DIR) + "/screens/";
	// The result is ignored, as the folder usually exists already. Just the last level is made, so
	// QV_BINARY_DIR itself must exist.
	mkdir(d.c_str(), 0755);
	return d;
}

// Adding 0.5 before the cast rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. Components
// must lie between 0 and 1 to fit a byte.
qvx::Rgb palette_rgb(int id)
{
	const float* c = colr.col[id];
	return qvx::Rgb{static_cast<uint8_t>(c[0] * 255 + 0.5f), static_cast<uint8_t>(c[1] * 255 + 0.5f),
		static_cast<uint8_t>(c[2] * 255 + 0.5f)};
}

// Starts the program in this (child) process, logging into dir.
void start(const qvt::TempDir& dir, bool with_lang = true)
{
	// Set before start-up, so that whatever it looks up through HOME lands in the test's own
	// folder.
	setenv("HOME", dir.path().c_str(), 1);
	// Static, so the characters that argv points at outlive this call.
	static std::string log_opt;
	log_opt = "--log_path=" + (dir / "log.txt");
	const char* with[] = {"installer", "--lang=en", log_opt.c_str()};
	const char* without[] = {"installer", log_opt.c_str()};
	if (with_lang)
		MACIBM_init(3, with);
	else
		MACIBM_init(2, without);
}

Window main_window() { return WIN_ogl_window_get_native_handle(cons.windows[0]); }

// Runs action on its own thread with its own X connection once window 994
// is current, while this thread runs the alert.
std::thread when_alert_shows(std::function<void(qvx::Input&)> action)
{
	// Read on the calling thread, so the new one need not look into cons. The action is copied
	// into the thread, but whatever it captured by reference must live until the thread is done.
	Window w = main_window();
	return std::thread([w, action] {
		qvx::Input in(w);
		if (!qvt::wait_until([] { return wins.cur_win == 994; })) {
			check(false, "the alert never showed");
			return;
		}
		usleep(100000);  // a few frames of the box
		action(in);
	});
}

// Opens a connection of its own, so it can be called from the helper thread as well as the main
// one. Each channel may differ by a tolerance of 8.
int count_colour(Window w, int x, int y, int width, int height, qvx::Rgb c)
{
	Display* d = XOpenDisplay(nullptr);
	int n = qvx::count_near(qvx::x_colours(d, w, x, y, width, height), c, 8);
	XCloseDisplay(d);
	return n;
}

// Pixels of text in a light palette colour over the dark panel: at least
// two thirds of the way from the panel's colour to the text's.
int count_ink(Window w, int x, int y, int width, int height, qvx::Rgb ink, qvx::Rgb panel)
{
	Display* d = XOpenDisplay(nullptr);
	int n = 0;
	for (auto& [c, k] : qvx::x_colours(d, w, x, y, width, height)) {
		// Two thirds of the way, in whole numbers: with panel 40 and ink 220, 160 passes (360 >=
		// 360) and 159 does not (357). A channel where ink and panel are equal tells nothing and
		// passes. The ink must not be darker than the panel, or the panel's own pixels would
		// count.
		auto far = [](int a, int p, int i) { return i == p || (a - p) * 3 >= (i - p) * 2; };
		// All three channels must pass, which leaves out the faint edges of smoothed letters; k is
		// the number of pixels of that colour.
		if (far(c.r, panel.r, ink.r) && far(c.g, panel.g, ink.g) && far(c.b, panel.b, ink.b)) n += k;
	}
	XCloseDisplay(d);
	return n;
}

}  // namespace

// One display server serves the whole suite, while gtest builds a new fixture, and so a new
// temporary folder, for each case.
class ShellGl : public ::testing::Test {
protected:
	static void SetUpTestSuite() { server = new qvx::Xvfb(1280, 1024); }
	static void TearDownTestSuite()
	{
		delete server;
		server = nullptr;
	}
	// A fatal failure here makes gtest skip the case's body, so no child is started without a
	// display.
	void SetUp() override { ASSERT_TRUE(server->ok()); }
	static qvx::Xvfb* server;
	qvt::TempDir dir;
};
qvx::Xvfb* ShellGl::server = nullptr;

// Checks start-up's results from two sides: the state it leaves in the program, and the pixels
// read back from the X server.
TEST_F(ShellGl, StartUpOpensTheWindowLoadsTheSheetsAndReadsTheColours)
{
	std::string shots = screens_dir();
	auto r = qvt::run_in_child([&] {
		start(dir);
		check(cons.windows[0] != nullptr, "window");
		check(ogl_inited == 1, "ogl_inited");
		for (int slot : {1021, 1042, 1043}) check(tman.tex_loaded(slot), "slot " + std::to_string(slot));
		check(wins.gl_w == 800 && wins.gl_h == 600, "800 by 600");

		// The colours: decode the sheet again and compare.
		xmap_class view("RESOURCE:interface.png", 0, 0);
		// Starts null; the loader points it at the decoded pixels, which this case must free.
		unsigned char* px = nullptr;
		TEX_image_desc d;
		check(TEX_load_png("interface", &view, px, GL_RGBA, 0, 0, png_alpha_keep, 1, d, nullptr) == 1, "decode");
		// Four bytes a pixel, 512 pixels a row, with y counted from the opposite end to the
		// decoded rows: at(319, 356) is row 155, byte 4 * (155 * 512 + 319) = 318716.
		auto at = [&](int x, int y) { return px + 4 * ((511 - y) * 512 + x); };
		// The swatches are 8 pixels apart and follow this list, not the ids: 49 is the sixth, at y
		// 396. Ids 48 and 53 are left out because 48 is the mean of 44 and 47, and 53 is read from
		// another column.
		const int ids[] = {43, 44, 45, 46, 47, 49, 50, 51, 52, 54, 55, 56};
		for (int i = 0; i < 12; ++i) {
			const unsigned char* p = at(319, 356 + 8 * i);
			const float* c = colr.col[ids[i]];
			for (int k = 0; k < 3; ++k)
				check(std::abs(c[k] - p[k] / 255.0f) < 1e-6f, "palette " + std::to_string(ids[i]));
		}
		const unsigned char* p53 = at(395, 396);
		check(std::abs(colr.col[53][0] - p53[0] / 255.0f) < 1e-6f, "palette 53");
		for (int k = 0; k < 3; ++k)
			check(std::abs(colr.col[48][k] - (colr.col[44][k] + colr.col[47][k]) / 2) < 1e-6f, "palette 48 the mean");
		free(px);

		// The last panel the start-up drew: background outside the frame.
		Window w = main_window();
		qvx::Rgb bg = palette_rgb(43);
		// 1600 is all of the 40 by 40 area. The next check wants fewer than the 50000 pixels of
		// its 500 by 100 area, so something must be drawn there.
		check(count_colour(w, 700, 400, 40, 40, bg) == 1600, "background beside the panel");
		check(count_colour(w, 20, 80, 500, 100, bg) < 50000, "the panel covers its area");
		Display* dpy2 = XOpenDisplay(nullptr);
		qvx::save_png(dpy2, w, shots + "shell_panel.png");

		// One frame of the program: the backdrop texel for texel.
		MACIBM_event_proc_once();
		MACIBM_event_proc_once();
		xmap_class bview("RESOURCE:background.png", 0, 0);
		unsigned char* bpx = nullptr;
		TEX_image_desc bd;
		TEX_load_png("background", &bview, bpx, GL_RGBA, 0, 0, png_alpha_keep, 1, bd, nullptr);
		for (auto [x, y] : {std::pair{5, 5}, std::pair{400, 300}, std::pair{790, 590}}) {
			// Row y is used as it stands, unlike the sheet's 511 - y, and the row length comes
			// from the decoded image, which may be wider than the window.
			const unsigned char* b = bpx + 4 * (y * bd.width + x);
			qvx::Rgb want{b[0], b[1], b[2]};
			qvx::Rgb got = qvx::x_pixel(dpy2, w, x, y);
			check(got.near(want, 3), "backdrop at " + std::to_string(x) + "," + std::to_string(y));
		}
		free(bpx);
		qvx::save_png(dpy2, w, shots + "shell_program.png");
		XCloseDisplay(dpy2);
		MACIBM_finishup(0);
		exit(failures ? 1 : 0);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
	EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST_F(ShellGl, WarningShowsItsTextsAndReturnAndEscapeDismissIt)
{
	std::string shots = screens_dir();
	for (unsigned long key : {XK_Return, XK_Escape}) {
		auto r = qvt::run_in_child([&] {
			start(dir);
			MACIBM_event_proc_once();
			// Makes window 0 current, so that the return to it after the alert can be checked.
			wins.start_win(0);
			// Arbitrary values that the alert has to put back.
			mnw.mouse_x = 123;
			mnw.mouse_y = 45;
			Window w = main_window();
			// The box is 420 by 260 and centred, so its corner is at 190, 170.
			int dx = static_cast<int>((800 - 420) / 2), dy = static_cast<int>((600 - 260) / 2);
			qvx::Rgb text = palette_rgb(52);
			// Written by the helper thread and read by this one. The start value of -1 is no
			// possible count, so a reading that never happened fails the checks.
			std::atomic<int> line1{-1}, line2{-1}, between{-1};
			std::thread t = when_alert_shows([&](qvx::Input& in) {
				// Read until both lines are drawn: a busy machine may take
				// longer than the first frames.
				const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
				do {
					Display* d = XOpenDisplay(nullptr);
					// Sampled again on each pass, as the box may not be drawn yet. Row dy + 200
					// lies between the bands measured below, clear of the text.
					qvx::Rgb panel = qvx::x_pixel(d, w, dx + 30, dy + 200);
					XCloseDisplay(d);
					line1 = count_ink(w, dx + 20, dy + 210, 380, 14, text, panel);
					line2 = count_ink(w, dx + 20, dy + 170, 380, 14, text, panel);
					between = count_ink(w, dx + 20, dy + 190, 380, 10, text, panel);
					if (line1 > 20 && line2 > 20) break;
					usleep(20000);
				} while (std::chrono::steady_clock::now() < give_up);
				if (key == XK_Return) {
					Display* s = XOpenDisplay(nullptr);
					qvx::save_png(s, w, shots + "shell_alert_1.png");
					XCloseDisplay(s);
				}
				// Sent even when the texts were not seen in time: the main thread is held in the
				// alert until a key arrives, and the counts are judged afterwards.
				in.key(key);
			});
			MACIBM_alert(0, "Something to say.", "And a second line.", "", "", 1);
			// Joined before the counts are read, and before the locals the thread borrows go away.
			t.join();
			check(line1 > 20, "first text at y 215: " + std::to_string(line1));
			check(line2 > 20, "second text at y 175: " + std::to_string(line2));
			check(between == 0, "nothing between the lines");
			check(wins.cur_win == 0, "back in window 0");
			check(mnw.mouse_x == 123 && mnw.mouse_y == 45, "the mouse restored");
			// A flag left set could let the same key press act again on the window behind.
			check(return_hit == 0 && escape_hit == 0, "key flags cleared");
			// Writes out what the log still buffers, so that the file read next is complete.
			xer.flush();
			std::string log = qvt::read_file(dir / "log.txt");
			check(log.find("| Something to say.") != std::string::npos, "logged box");
			MACIBM_finishup(0);
			exit(failures ? 1 : 0);
		});
		EXPECT_EQ(r.exit_code, 0) << key << r.out << r.err;
		EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
	}
}

TEST_F(ShellGl, ChooserIgnoresEscapeTakesReturnAndLogsNothing)
{
	std::string shots = screens_dir();
	auto r = qvt::run_in_child([&] {
		start(dir);
		MACIBM_event_proc_once();
		Window w = main_window();
		std::atomic<int> still{0};
		std::thread t = when_alert_shows([&](qvx::Input& in) {
			Display* d = XOpenDisplay(nullptr);
			qvx::save_png(d, w, shots + "shell_alert_0.png");
			XCloseDisplay(d);
			in.key(XK_Escape);
			// Gives the alert time to act on Escape. Sampled at once, the window would still be
			// 994 whether or not the key had an effect.
			usleep(300000);
			still = wins.cur_win == 994;
			in.key(XK_Return);
		});
		// The sixth argument picks the kind of alert: 0 here is the chooser, while the other cases
		// use 1 for a warning and 2 for a fatal error.
		__MACIBM_alert(0, "-", "-", "-", "-", 0, "Quorvex/GenC/zq_init", 1044);
		t.join();
		check(still == 1, "Escape leaves the chooser open");
		check(wins.cur_win == 0, "back in window 0");
		xer.flush();
		check(qvt::read_file(dir / "log.txt").find("+------") == std::string::npos, "no box logged");
		MACIBM_finishup(0);
		exit(failures ? 1 : 0);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
	EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST_F(ShellGl, FatalErrorExitsOneAfterReturn)
{
	std::string shots = screens_dir();
	auto r = qvt::run_in_child([&] {
		start(dir);
		MACIBM_event_proc_once();
		Window w = main_window();
		std::thread t = when_alert_shows([&](qvx::Input& in) {
			Display* d = XOpenDisplay(nullptr);
			qvx::save_png(d, w, shots + "shell_alert_2.png");
			XCloseDisplay(d);
			in.key(XK_Return);
		});
		// Detached because the alert is to end the process, so no join could follow it.
		t.detach();
		__MACIBM_alert(0, "It broke.", "Badly.", "", "", 2, "Quorvex/Some/where", 77);
		// Reached only if the alert returns; the line and the status 0 each fail the parent's
		// checks.
		printf("FAIL: returned\n");
		exit(0);
	});
	EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
	EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
	std::string log = qvt::read_file(dir / "log.txt");
	EXPECT_NE(log.find("| It broke."), std::string::npos);
	// The log names the place by the last part of the path given, with its number.
	EXPECT_NE(log.find("| (where:77)"), std::string::npos);
}

TEST_F(ShellGl, AlertInsideAnAlertExitsOne)
{
	auto r = qvt::run_in_child([&] {
		start(dir);
		// Runs inside the outer alert's frames, so the second alert is raised while the first is
		// open. No key is sent: the program must end by itself, although both are mere warnings.
		per_frame_hook = [] {
			if (wins.cur_win == 994) MACIBM_alert(0, "Inner", "", "", "", 1);
		};
		MACIBM_alert(0, "Outer", "", "", "", 1);
		printf("FAIL: returned\n");
		exit(0);
	});
	EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
	EXPECT_NE(r.out.find("Inner"), std::string::npos) << "printed, not drawn";
	EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
	EXPECT_NE(qvt::read_file(dir / "log.txt").find("| Inner"), std::string::npos);
}

TEST_F(ShellGl, LearnMoreOpensTheAddress)
{
	// A fake desktop opener first on PATH that records its argument.
	std::string bin = dir / "bin/";
	mkdir(bin.c_str(), 0755);
	std::string opened = dir / "opened.txt";
	qvt::write_file(bin + "xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened + "'\n");
	chmod((bin + "xdg-open").c_str(), 0755);
	auto r = qvt::run_in_child([&] {
		// Changed in the child alone; the parent keeps its own PATH.
		setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
		start(dir);
		MACIBM_event_proc_once();
		// Pressed before the alert opens, so its button finds the press waiting and no helper
		// thread is needed.
		BTN_press("Learn More");
		MACIBM_alert(0, "There is news.", "", "", "http://example.invalid/news", 1);
		check(wins.cur_win == 0, "dismissed in the same frame");
		MACIBM_finishup(0);
		exit(failures ? 1 : 0);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
	// The newline comes from the script's echo.
	EXPECT_EQ(qvt::read_file(opened), "http://example.invalid/news\n");
	std::string log = qvt::read_file(dir / "log.txt");
	EXPECT_NE(log.find("Opening: http://example.invalid/news\n"), std::string::npos) << log;
	EXPECT_NE(log.find("Result: 0\n"), std::string::npos) << log;
}

TEST_F(ShellGl, WorkersFatalErrorEndsTheProgramOnTheMainThread)
{
	auto r = qvt::run_in_child([&] {
		start(dir);
		MACIBM_event_proc_once();
		std::thread worker([] { MACIBM_alert(0, "Worker gave up.", "", "", "", 2); });
		// No key has been sent yet, so the join shows that the worker's alert does not wait for an
		// answer. The report comes later, from the main thread's frames.
		worker.join();
		check(cons.windows[0] != nullptr, "the window stays until the main thread reports");
		std::thread t = when_alert_shows([](qvx::Input& in) { in.key(XK_Return); });
		t.detach();
		// A time limit, so a program that fails to end is reported rather than running on for
		// ever.
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		while (std::chrono::steady_clock::now() < give_up) MACIBM_event_proc_once();
		printf("FAIL: still running\n");
		exit(0);
	});
	EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
	EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
	EXPECT_NE(qvt::read_file(dir / "log.txt").find("| Worker gave up."), std::string::npos);
}

namespace {
// A read-back that never shows what was drawn: the driver no longer draws.
void stale_read(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) {}
}  // namespace

// Frames that no longer reach the window end the program with the graphics
// alert in text, why first: on the wizard's frames (under a limit on
// memory, which is named), and under a drawn alert, which the user never
// saw and is told in text before it.
TEST_F(ShellGl, WindowWhoseFramesNoLongerArriveEndsWithTheGraphicsAlert)
{
	const std::string why = "The window can no longer be drawn: 3 frames checked in a row did not reach the window's buffer.";
	const std::string alert =
		"I could not set up the graphics for Aviarix! I hope your monitor is at 1024x768 or higher! It must be!";
	// The limit set below is 2^46 bytes; divided by 2^20 bytes a MiB, that is 2^26 = 67108864.
	const std::string memory = "This process may use at most 67108864 MiB of memory (its address-space limit)";
	for (bool under_alert : {false, true}) {
		// Each pass has its own folder, so the second does not find the first one's log.
		qvt::TempDir run;
		auto r = qvt::run_in_child([&] {
			if (!under_alert) {
				// Far above what the process uses, the sanitizers' reservations too.
				const rlimit space{rlim_t(1) << 46, rlim_t(1) << 46};
				setrlimit(RLIMIT_AS, &space);
			}
			start(run);
			MACIBM_event_proc_once();
			if (under_alert) {
				// Lost once the alert has been drawn.
				per_frame_hook = [] {
					if (wins.cur_win == 994) lin_seams.read_pixels = stale_read;
				};
				// No thread presses a key, so only the lost frames can end this wait.
				MACIBM_alert(0, "Waiting for an answer.", "", "", "", 1);
				printf("FAIL: returned\n");
				exit(0);
			}
			// The replacement writes nothing into the caller's buffer, so each later check finds
			// other pixels than those drawn, until three in a row have failed.
			lin_seams.read_pixels = stale_read;
			const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
			while (std::chrono::steady_clock::now() < give_up) MACIBM_event_proc_once();
			printf("FAIL: still running\n");
			exit(0);
		});
		EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
		EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
		const std::string log = qvt::read_file(run / "log.txt");
		// Positions in the output, kept to compare the order: the reason has to come before the
		// alert it explains.
		const size_t told = r.out.find(why + "\n"), shown = r.out.find("Vireld Error:\n" + alert + "\n");
		EXPECT_NE(told, std::string::npos) << r.out;
		EXPECT_NE(shown, std::string::npos) << r.out;
		EXPECT_LT(told, shown) << r.out;
		EXPECT_NE(log.find(why + "\n"), std::string::npos) << log;
		EXPECT_NE(log.find("| " + alert + "\n"), std::string::npos) << log;
		EXPECT_NE(log.find("| (zq_init:900)\n"), std::string::npos) << log;
		// Compares two truths: the memory line must be there in the pass that set a limit and
		// absent in the other.
		EXPECT_EQ(r.out.find(memory) != std::string::npos, !under_alert) << r.out;
		EXPECT_EQ(log.find(memory) != std::string::npos, !under_alert) << log;
		const size_t waiting = r.out.find("Vireld Error:\nWaiting for an answer.\n");
		EXPECT_EQ(waiting != std::string::npos, under_alert) << r.out;
		if (under_alert) {
			// With the check above this fixes the full order: the unanswered alert's text, then
			// the reason, then the graphics alert.
			EXPECT_LT(waiting, told) << r.out;
			EXPECT_NE(log.find("| Waiting for an answer.\n"), std::string::npos) << log;
		}
	}
}
