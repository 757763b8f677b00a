// qv-test: gfx qv_LIN qv_objects qv_OGL qv_GenC qv_UTL qv_Thread qv_Files
// One test per process only: the window layer opens its display connection
// once per process, and each test starts an X server of its own. CTest runs
// them so; the program run whole is not expected to pass.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "Quorvex/LIN/LIN_keys.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/LIN/LIN_x11.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// Every callback as one line of text.
std::vector<std::string> calls;
void note(const char* format, int a, int b = 0, int c = 0, int d = 0)
{
	char line[128];
	snprintf(line, sizeof(line), format, a, b, c, d);
	calls.push_back(line);
}
int on_down(void*, int x, int y, int button) { return note("down %d %d %d", x, y, button), 0; }
int on_up(void*, int x, int y, int button) { return note("up %d %d %d", x, y, button), 0; }
int on_move(void*, int x, int y) { return note("move %d %d", x, y), 0; }
int on_wheel(void*, int, int, int axis, int delta) { return note("wheel %d %d", axis, delta), 0; }
int on_repaint(void*) { return 0; }
int resized_depth = 0, resized_calls = 0;
WIN_ogl_window* resize_self = nullptr;
int on_resized(void*, int w, int h)
{
	++resized_calls;
	note("resized %d %d", w, h);
	// A handler that resizes its own window and turns the loop meanwhile.
	if (resize_self && w == 150) {
		++resized_depth;
		WIN_ogl_window_set_size(resize_self, 170, 120);
		XSync(dpy, False);
		WIN_event_loop(0);
		--resized_depth;
	}
	return 0;
}
int on_key_down(void*, int ch, int vkey, int flags) { return note("key down %d %d %d", ch, vkey, flags), 0; }
int on_key_up(void*, int ch, int vkey, int flags) { return note("key up %d %d %d", ch, vkey, flags), 0; }

WIN_ogl_window_delegate table = {nullptr, on_down, on_up, on_move, on_wheel, on_repaint, on_resized, on_key_down,
	on_key_up};

bool seen(const std::string& line)
{
	for (const auto& c : calls)
		if (c == line) return true;
	return false;
}

struct Events : ::testing::Test {
	qvx::Xvfb server{640, 480};
	WIN_ogl_window* win = nullptr;
	void SetUp() override
	{
		ASSERT_TRUE(server.ok());
		WIN_initialize(0);
		win = WIN_ogl_window_create(0, 0, 200, 150, 100, 100, 1, nullptr);
		WIN_ogl_window_set_delegate(win, &table);
		calls.clear();
	}
	void TearDown() override { WIN_ogl_window_destroy(win); }
	Window xid() { return WIN_ogl_window_get_native_handle(win); }
	// Turns the loop until the line was called back.
	bool wait_for(const std::string& line)
	{
		return qvx::pump([] { WIN_event_loop(0); }, [&] { return seen(line); });
	}
	std::vector<std::string> keys()
	{
		std::vector<std::string> k;
		for (const auto& c : calls)
			if (c.rfind("key", 0) == 0) k.push_back(c);
		return k;
	}
};

TEST_F(Events, Keys)
{
	qvx::Input in(xid());
	ASSERT_TRUE(in.ok());
	in.move(100, 75);

	// Shift alone: tracked, never called back.
	in.key_down(XK_Shift_L);
	ASSERT_TRUE(qvx::pump([] { WIN_event_loop(0); }, [] { return WIN_has_shiftkey() == 1; }));
	in.key_up(XK_Shift_L);
	ASSERT_TRUE(qvx::pump([] { WIN_event_loop(0); }, [] { return WIN_has_shiftkey() == 0; }));
	EXPECT_TRUE(keys().empty());

	in.key('a', ShiftMask);
	ASSERT_TRUE(wait_for("key up 65 65 17"));
	EXPECT_EQ(keys(), (std::vector<std::string>{"key down 65 65 9", "key up 65 65 17"}));

	const struct {
		unsigned long sym;
		unsigned mods;
		const char* down;
	} cases[] = {
		{XK_KP_Home, 0, "key down 55 103 8"},  // keypad 7 with Num Lock off
		{XK_Left, 0, "key down 28 37 8"},
		{XK_Return, ControlMask, "key down 13 13 12"},
		{'q', Mod1Mask, "key down 113 81 10"},
		// Keys that type nothing carry no character, never one made of
		// their keysym's low bits ("W" for End, ">" for F1).
		{XK_F5, 0, "key down 0 116 8"},
		{XK_F1, 0, "key down 0 112 8"},
		{XK_End, 0, "key down 0 35 8"},
		{XK_Home, ShiftMask, "key down 0 36 9"},
		{XK_Prior, 0, "key down 0 33 8"},
		{XK_Next, 0, "key down 0 34 8"},
		{XK_Insert, 0, "key down 0 45 8"},
		// The keypad: Enter is a carriage return, digits are digits.
		{XK_KP_Enter, 0, "key down 13 188 8"},
		{XK_KP_End, 0, "key down 49 97 8"},
		// A keysym no table knows, bound to a spare keycode: the first free
		// code, its character from the keysym.
		{XK_Cyrillic_zhe, 0, "key down 1078 1 8"},
	};
	for (const auto& c : cases) {
		calls.clear();
		in.key(c.sym, c.mods);
		// The release ends the key; then its press is known.
		ASSERT_TRUE(qvx::pump([] { WIN_event_loop(0); }, [] {
			for (const auto& l : calls)
				if (l.rfind("key up", 0) == 0) return true;
			return false;
		})) << c.down;
		EXPECT_TRUE(seen(c.down)) << c.down << " got " << (calls.empty() ? "" : calls[0]);
	}
	calls.clear();
	in.key(XK_Cyrillic_zhe);
	EXPECT_TRUE(wait_for("key down 1078 1 8")) << "the free code is kept";

	// A dead key and a letter make one accented character; the dead key
	// itself reaches nobody.
	const struct {
		unsigned long dead, letter;
		int want;
	} composed[] = {{XK_dead_acute, 'e', 0xE9}, {XK_dead_circumflex, 'o', 0xF4}, {XK_dead_diaeresis, 'u', 0xFC}};
	for (const auto& c : composed) {
		calls.clear();
		in.key(c.dead);
		in.key(c.letter);
		in.key('x');  // something after: the dead key's fate is known by then
		EXPECT_TRUE(wait_for("key up 120 88 16"));
		std::vector<std::string> k = keys();
		ASSERT_FALSE(k.empty());
		const std::string want = "key down " + std::to_string(c.want) + " ";
		EXPECT_EQ(k[0].rfind(want, 0), 0u) << k[0];
		for (const std::string& line : k) EXPECT_EQ(line.find("key down 101 "), std::string::npos) << line;
	}
}

TEST_F(Events, Mouse)
{
	qvx::Input in(xid());
	ASSERT_TRUE(in.ok());
	in.move(20, 140);  // y up: 9 pixels below the top
	ASSERT_TRUE(wait_for("move 20 9"));
	calls.clear();
	in.wheel(1);
	in.wheel(-2);
	in.click(2);
	in.click(3);
	in.click(8);
	ASSERT_TRUE(wait_for("up 20 9 1"));
	EXPECT_EQ(calls, (std::vector<std::string>{"wheel 0 1", "wheel 0 -1", "wheel 0 -1", "down 20 9 0", "up 20 9 0",
				 "down 20 9 1", "up 20 9 1"}));
}

TEST_F(Events, ResizeGuard)
{
	resize_self = win;
	Display* other = XOpenDisplay(nullptr);
	XResizeWindow(other, xid(), 150, 110);
	XSync(other, False);
	ASSERT_TRUE(wait_for("resized 150 110"));
	// The handler's own resize arrived while it ran and was not passed on.
	EXPECT_EQ(resized_calls, 1);
	EXPECT_FALSE(seen("resized 170 120"));
	XResizeWindow(other, xid(), 180, 130);
	XSync(other, False);
	ASSERT_TRUE(wait_for("resized 180 130"));
	EXPECT_EQ(resized_calls, 2);
	XCloseDisplay(other);
	resize_self = nullptr;
}

// The window manager's close request ends the loop after its turn. The
// quit flag is for good, so the loop runs in a child of its own.
TEST(Loop, DeleteWindowEndsRun)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	auto r = qvt::run_in_child(
		[] {
			static int turns = 0;
			static Window w;
			WIN_initialize(0);
			WIN_ogl_window* win = WIN_ogl_window_create(0, 0, 64, 64, 64, 64, 0, nullptr);
			w = WIN_ogl_window_get_native_handle(win);
			WIN_run_app(
				[] {
					if (++turns == 3) {
						Display* wm = XOpenDisplay(nullptr);
						qvx::press_close_box(wm, w);
						XCloseDisplay(wm);
					}
					return 0;
				},
				[] {});
			printf("done %d %d\n", WIN_is_app_done(), turns >= 3);
			WIN_ogl_window_destroy(win);
		});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.substr(r.out.find("done")), "done 1 1\n");
}

// An application that takes the close request decides itself: the loop
// goes on until it quits.
TEST(Loop, DeleteWindowGoesToTheApplicationThatTakesIt)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	auto r = qvt::run_in_child(
		[] {
			static int turns = 0, asked = 0, after = 0;
			static Window w;
			static WIN_app_delegate app{};
			app.close_requested = [](void*) { ++asked; };
			WIN_initialize(0);
			WIN_set_app_deleate(&app);
			WIN_ogl_window* win = WIN_ogl_window_create(0, 0, 64, 64, 64, 64, 0, nullptr);
			w = WIN_ogl_window_get_native_handle(win);
			WIN_run_app(
				[] {
					++turns;
					if (turns == 3) {
						Display* wm = XOpenDisplay(nullptr);
						qvx::press_close_box(wm, w);
						XCloseDisplay(wm);
					}
					if (asked && ++after == 20) WIN_quit_app();
					if (turns > 100000) WIN_quit_app();
					return 0;
				},
				[] {});
			printf("done %d %d\n", asked, after);
			WIN_ogl_window_destroy(win);
		});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	ASSERT_NE(r.out.find("done"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.substr(r.out.find("done")), "done 1 20\n");
}

// With nothing to read, a turn returns at once (a blocking poll would be
// killed by the child's time-out).
TEST(Loop, IdleTurnReturns)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	auto r = qvt::run_in_child(
		[] {
			WIN_initialize(0);
			WIN_ogl_window* win = WIN_ogl_window_create(0, 0, 64, 64, 64, 64, 0, nullptr);
			for (int i = 0; i < 1000; ++i) WIN_event_loop(0);
			printf("returned\n");
			WIN_ogl_window_destroy(win);
		});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("returned"), std::string::npos);
}

// A turn with nothing to do waits for the frame time: 1/60 s for a second
// after input (and while a button is held), then 1/10 s. Input that comes
// meanwhile is taken by that turn; a frame with work under way brings the
// next turn at once. A swap said to wait for the display sets the pace
// after input, but one that does not wait after all (the driver turned
// vertical sync off) leaves the turns paced all the same.
TEST(Loop, IdleTurnsWaitForInputOrTheFrameTime)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	auto r = qvt::run_in_child(
		[] {
			WIN_initialize(0);
			WIN_ogl_window* win = WIN_ogl_window_create(0, 0, 64, 64, 64, 64, 0, nullptr);
			WIN_ogl_window_set_delegate(win, &table);
			static int swap_ms = 0;  // how long the frame's swap waits
			auto turn = [] {
				WIN_event_loop_once([] { return 0; },
					[] { std::this_thread::sleep_for(std::chrono::milliseconds(swap_ms)); });
			};
			auto now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
			auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };
			turn();  // the window's own events: lively
			double t0 = now();
			for (int i = 0; i < 12; ++i) turn();
			// Each turn begins a period after the one before; the first may
			// have begun before t0.
			printf("lively %d\n", now() - t0 >= 11 / 60.0);
			rest();
			turn();
			// Two more turns take two quiet periods, less what remained of the
			// first turn's own work (a lower bound only: load only adds).
			t0 = now();
			turn();
			turn();
			printf("quiet %d %ld\n", now() - t0 >= 1.5 / 10.0, WIN_last_turn_period_us());
			WIN_frame_busy();
			turn();
			printf("busy %ld\n", WIN_last_turn_wait_us());
			rest();
			turn();
			qvx::Input in(WIN_ogl_window_get_native_handle(win));
			in.move(30, 30);
			// After input the turns wait for a frame at 60 a second for a
			// second, then at 10 a second. Clocks read around a turn bound it
			// from one side only, as load only delays: a quiet turn ends a
			// second after the key at the soonest; a lively one begins within
			// a second of the last turn that took input, and ends a frame
			// after the turn before it began at the soonest. Where load left
			// no lively turn to check, the key is pressed again.
			const double us = 1e-6;  // the loop's clock counts whole microseconds
			bool key = true, lively = true, quiet = true, paced = true;
			int checked = 0;
			while (checked == 0 && key && lively && quiet && paced) {
				calls.clear();
				const double key_at = now();
				in.key('a');
				double before = now();
				turn();
				key = seen("key down 97 65 8");
				double input_end = now();
				for (bool late = false; !late;) {
					const size_t had = calls.size();
					const double start = now();
					turn();
					const double end = now();
					const bool input = calls.size() != had;
					const long period = WIN_last_turn_period_us();
					late = start >= input_end + 1 + us;
					if (period == 16666) {
						lively = lively && !late;
						if (!input) {
							paced = paced && end - before >= (period - 1) * us;
							++checked;
						}
					} else {
						quiet = quiet && period == 100000 && end - key_at >= 1 - us;
					}
					if (input) {
						input_end = end;
						late = false;
					}
					before = start;
				}
			}
			printf("key %d\nafter input %d %d %d\n", key, lively, quiet, paced);

			WIN_set_swap_paced(1);
			in.button(1, true);  // lively while held
			turn();
			// A swap that waited for the display (a little short of a frame,
			// as when the turn began late): the next turn comes at once.
			swap_ms = 16;
			turn();
			turn();
			printf("synced %ld\n", WIN_last_turn_wait_us());
			// A swap that does not wait: the turns do, lively and quiet.
			swap_ms = 0;
			t0 = now();
			for (int i = 0; i < 12; ++i) turn();
			printf("unsynced lively %d\n", now() - t0 >= 11 / 70.0);
			in.button(1, false);
			turn();
			rest();
			turn();
			t0 = now();
			for (int i = 0; i < 3; ++i) turn();
			printf("unsynced quiet %d\n", now() - t0 >= 2 / 10.0);
			WIN_ogl_window_destroy(win);
		});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("lively 1\nquiet 1 100000\nbusy 0\nkey 1\nafter input 1 1 1\nsynced 0\nunsynced lively 1\n"
						 "unsynced quiet 1\n"),
		std::string::npos)
		<< r.out;
}

// ---- the file watches (no display needed) ----

int dvd = 0, joy = 0;
void got_dvd(void*) { ++dvd; }
void got_joy(void*) { ++joy; }
WIN_app_delegate app = {nullptr, got_dvd, got_joy, nullptr};

bool turn_until(const std::function<bool()>& done)
{
	return qvx::pump([] { WIN_event_loop(0); }, done);
}

TEST(Watches, ReplacedMountTableAndInputFolder)
{
	qvt::TempDir dir;
	qvt::write_file(dir / "mtab", "one\n");
	qvt::make_dirs(dir / "input");
	auto r = qvt::run_in_child([&dir] {
		WIN_set_watch_paths((dir / "mtab").c_str(), (dir / "input").c_str(), "");
		WIN_set_app_deleate(&app);
		// Replaced: the old file goes (its watch ends), the new one is watched.
		qvt::write_file(dir / "mtab.new", "two\n");
		rename((dir / "mtab.new").c_str(), (dir / "mtab").c_str());
		bool replaced = turn_until([] { return dvd >= 2; });
		int after_replace = dvd;
		FILE* f = fopen((dir / "mtab").c_str(), "a");
		fputs("three\n", f);
		fclose(f);
		bool modified = turn_until([&] { return dvd > after_replace; });
		qvt::write_file(dir / "input/event7", "");
		bool joined = turn_until([] { return joy >= 1; });
		printf("%d %d %d %d\n", replaced, after_replace, modified, joined);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "1 2 1 1\n");
}

// Where the mount table lives in /proc no inotify event comes; the mount
// list reports a new mount all the same.
TEST(Watches, MountInOwnNamespace)
{
	qvt::TempDir dir;
	qvt::make_dirs(dir / "mnt");
	auto r = qvt::run_in_child([&dir] {
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
			printf("skip\n");
			return;
		}
		WIN_set_watch_paths("/proc/self/mounts", "", "/proc/self/mounts");
		WIN_set_app_deleate(&app);
		for (int i = 0; i < 10; ++i) WIN_event_loop(0);
		int before = dvd;
		if (mount("tmpfs", (dir / "mnt").c_str(), "tmpfs", 0, "size=64k") != 0) {
			printf("skip\n");
			return;
		}
		bool seen = turn_until([] { return dvd > 0; });
		umount((dir / "mnt").c_str());
		printf("%d %d\n", before, seen);
	});
	if (r.out == "skip\n") GTEST_SKIP() << "mounting needs root";
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "0 1\n");
}

// An idle turn's wait looks at the watches before the turn's own poll. The
// mount list tells of a change only the first poll that looks: what the
// wait saw is acted on, once. The others stay readable until read.
TEST(Watches, SeenThroughTheIdleWait)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	qvt::TempDir dir;
	qvt::write_file(dir / "mtab", "one\n");
	qvt::make_dirs(dir / "input");
	qvt::make_dirs(dir / "mnt");
	auto r = qvt::run_in_child(
		[&dir] {
			// Before the window: once the GL driver started threads, the
			// process may no longer take a mount namespace of its own.
			const bool own_mounts = unshare(CLONE_NEWNS) == 0 &&
				mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
			WIN_set_watch_paths((dir / "mtab").c_str(), (dir / "input").c_str(), "/proc/self/mounts");
			WIN_set_app_deleate(&app);
			WIN_initialize(0);
			WIN_ogl_window* win = WIN_ogl_window_create(0, 0, 64, 64, 64, 64, 0, nullptr);
			static std::function<void()> change;
			auto turn = [] {
				WIN_event_loop_once(
					[] {
						if (change) change();
						change = nullptr;
						return 0;
					},
					[] {});
			};
			const struct {
				const char* name;
				std::function<void()> change;
			} cases[] = {
				{"table",
					[&dir] {
						FILE* f = fopen((dir / "mtab").c_str(), "a");
						fputs("two\n", f);
						fclose(f);
					}},
				{"input", [&dir] { qvt::write_file(dir / "input/event7", ""); }},
				{"mount", [&dir] { mount("tmpfs", (dir / "mnt").c_str(), "tmpfs", 0, "size=64k"); }},
			};
			turn();
			for (const auto& c : cases) {
				if (std::string(c.name) == "mount" && !own_mounts) continue;
				// A quiet second, then a turn that does not wait (its time
				// has come): the next one waits.
				std::this_thread::sleep_for(std::chrono::milliseconds(1100));
				turn();
				const int dvd0 = dvd, joy0 = joy;
				change = c.change;
				turn();
				const int at_once = dvd + joy - dvd0 - joy0;
				turn();
				turn();
				printf("%s %d %d %d\n", c.name, at_once, dvd - dvd0, joy - joy0);
			}
			WIN_ogl_window_destroy(win);
		},
		60);
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("table 1 1 0\ninput 1 0 1\n"), std::string::npos) << r.out;
	if (r.out.find("mount") == std::string::npos) GTEST_SKIP() << "no mount namespace of our own (mounting needs root)";
	EXPECT_NE(r.out.find("mount 1 1 0\n"), std::string::npos) << r.out;
}

TEST(Watches, LogFunctionWithoutDelegate)
{
	auto r = qvt::run_in_child([] {
		WIN_get_log_func()(WIN_get_log_self(), "log %d\n", 7);
		WIN_clipboard_put_text("lost");
		WIN_clipboard_get_text([](void*, const char*) { printf("called\n"); }, nullptr);
	});
	EXPECT_EQ(r.err, "log 7\n");
	EXPECT_EQ(r.out, "");
	EXPECT_FLOAT_EQ(WIN_get_double_click_time(), 0.25f);
	EXPECT_EQ(WIN_has_capslock(), 0);
}

}  // namespace
