// The installer started in this process under its own Xvfb, with its real
// window, images and frame procedures: the tests drive whole turns of the
// main loop and send real clicks and keys with XTEST.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Installer-f/wizard.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"
// Xlib's macros last.
#include "testsupport/qvx.h"
#include <X11/keysym.h>

namespace installer_gl {

class Installer : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(x.ok());
		old_home = getenv("HOME") ? getenv("HOME") : "";
		qvt::make_dirs(home);
		setenv("HOME", home.substr(0, home.size() - 1).c_str(), 1);
		static std::string log_opt;
		log_opt = "--log_path=" + (dir / "log.txt");
		const char* argv[] = {"installer", "--lang=en", log_opt.c_str()};
		wizard_install_driver();
		installer_start_early();
		MACIBM_init(3, argv);
		installer_start_late(3, argv);
		ASSERT_NE(cons.windows[0], nullptr);
		win = WIN_ogl_window_get_native_handle(cons.windows[0]);
		dpy = XOpenDisplay(nullptr);
		ASSERT_NE(dpy, nullptr);
		in = std::make_unique<qvx::Input>(win);
		ASSERT_TRUE(in->ok());
		// Clicks reach the window once the server shows it.
		ASSERT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [&] {
			XWindowAttributes a{};
			return XGetWindowAttributes(dpy, win, &a) && a.map_state == IsViewable;
		}));
	}
	void TearDown() override
	{
		BTN_modal_turn_hook = nullptr;
		in.reset();
		if (dpy) XCloseDisplay(dpy);
		setenv("HOME", old_home.c_str(), 1);
	}

	void turns(int n)
	{
		for (int i = 0; i < n; ++i) MACIBM_event_proc_once();
	}
	void shot(const std::string& name)
	{
		XSync(dpy, False);
		const char* keep = getenv("QV_SHOTS");
		std::string path = keep ? std::string(keep) + "/" + name + ".png" : dir / (name + ".png");
		EXPECT_TRUE(qvx::save_png(dpy, win, path)) << path;
	}

	qvx::Xvfb x{1024, 768};
	qvt::TempDir dir;
	std::string home = dir / "home/", old_home;
	Display* dpy = nullptr;
	Window win = 0;
	std::unique_ptr<qvx::Input> in;
};

// A modal box run with a script: one step of input at a time, each sent
// once the previous one reached the program and two more turns passed (a
// press is taken by the next frame, a release fires in the one after).
// When the steps are done and the box still runs, a few turns later the
// script makes the wizard's window current, which ends the box.
struct Script {
	enum wait_t { none, press, release, key };
	struct Step {
		std::function<void()> act;
		wait_t wait;
	};
	std::vector<Step> steps;
	size_t next = 0;
	wait_t pending = none;
	int settle = 0, idle = 0, turns = 0;
	bool ended_by_script = false;
	std::vector<btn_draw_op>* first_frame = nullptr;  // what the box drew first

	static Script*& current()
	{
		static Script* s = nullptr;
		return s;
	}
	static void hook()
	{
		Script& s = *current();
		BTN_draw_log = nullptr;  // only the first frame is kept
		if (++s.turns > 3000) {
			ADD_FAILURE() << "the box never took step " << s.next;
			s.ended_by_script = true;
			wins.start_win(0);
			return;
		}
		if (s.pending == press && mnw.clicked[0]) s.pending = none;
		if (s.pending == release && mnw.released[0]) s.pending = none;
		if (s.pending == key && mnw.key_went_down) s.pending = none;
		if (s.pending != none) return;
		if (++s.settle < 3) return;
		s.settle = 0;
		if (s.next < s.steps.size()) {
			s.pending = s.steps[s.next].wait;
			s.steps[s.next++].act();
		} else if (++s.idle > 4) {
			s.ended_by_script = true;
			wins.start_win(0);
		}
	}
	// Runs box() under this script; its result, or -1 when the script ended it.
	int run(const std::function<int()>& box)
	{
		current() = this;
		BTN_modal_turn_hook = hook;
		BTN_draw_log = first_frame;
		if (first_frame) first_frame->clear();
		int r = box();
		BTN_draw_log = nullptr;
		BTN_modal_turn_hook = nullptr;
		current() = nullptr;
		EXPECT_EQ(wins.cur_win, 0);
		return ended_by_script ? -1 : r;
	}
};

}  // namespace installer_gl
