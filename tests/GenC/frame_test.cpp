// qv-test: ui qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// The shell's frame without a window: the order of the frame's parts, the
// callbacks' input rules, the progress fraction, and the mouse help's
// box, pointer and cursor rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quorvex/GenC/zq_delegate.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

// The program's frame, recorded.
std::vector<std::string> calls;
std::vector<int> first_frame_seen;  // xtim.first_frame as each wizard frame saw it
// Each entry also records whether help.text was already empty at the time of the call. That makes
// the mouse help's turn visible in the list, although the help itself records nothing.
void APP_update()
{
	calls.push_back(help.text.empty() ? "update, help done" : "update");
	first_frame_seen.push_back(xtim.first_frame);
}
void APP_per_event_proc() { calls.push_back(help.text.empty() ? "per-event, help done" : "per-event"); }

namespace {

void set_win(int id, float w = 800, float h = 600)
{
	// The size and position are written after start_win, so the caller's values stand whatever
	// start_win sets. With the dialog at 0, 0 the tests can use dialog coordinates without an
	// offset.
	wins.start_win(id);
	wins.dlg_w = w;
	wins.dlg_h = h;
	wins.dlg_x = wins.dlg_y = 0;
}

}  // namespace

TEST(Frame, WizardThenMouseHelpThenHookAndSystemWindowsSkipThem)
{
	wins.gl_w = 800;
	wins.gl_h = 600;
	// 990 and 1005 lie just outside the range 991 to 1004 and get the wizard frame; 991 and 1004
	// are its inclusive ends.
	for (int id : {0, 5, 990, 991, 994, 1004, 1005}) {
		set_win(id);
		calls.clear();
		help.text = "hover";
		MACIBM_post_event_proc();
		// For a system window the entry must be the plain "per-event": APP_update is not called,
		// and "hover" is still in help.text when the hook runs.
		bool system = id >= 991 && id <= 1004;
		std::vector<std::string> want = system ? std::vector<std::string>{"per-event"}
											   : std::vector<std::string>{"update", "per-event, help done"};
		EXPECT_EQ(calls, want) << id;
	}
}

// The first-frame flag holds through the first wizard frame and is cleared
// after it; frames of a system window leave it set.
TEST(Frame, FirstFrameFlagClearedAfterTheFirstWizardFrame)
{
	wins.gl_w = 800;
	wins.gl_h = 600;
	xtim.first_frame = 1;
	first_frame_seen.clear();
	set_win(994);
	MACIBM_post_event_proc();
	EXPECT_EQ(xtim.first_frame, 1);
	set_win(0);
	MACIBM_post_event_proc();
	EXPECT_EQ(xtim.first_frame, 0);
	MACIBM_post_event_proc();
	// Three frames ran but only two values are recorded, because the frame of window 994 never
	// reaches APP_update. The 1 is from the first wizard frame, the 0 from the second.
	EXPECT_EQ(first_frame_seen, (std::vector<int>{1, 0}));
	// The two hooks that nothing calls change nothing.
	IBM_turnoff();
	FetchAdvertMessages();
	EXPECT_EQ(xtim.first_frame, 0);
	EXPECT_EQ(wins.cur_win, 0);
}

TEST(Frame, FirstPreEventMakesWindowMinusOneZeroOnceAndClearsTheFrameFlags)
{
	wins.cur_win = -1;
	mnw.clicked[0] = mnw.released[1] = 1;
	mnw.key_went_down = 1;
	mnw.cursor_kind = 7;
	return_hit = escape_hit = delete_hit = 1;
	EXPECT_EQ(MACIBM_pre_event_proc(), 1);
	EXPECT_EQ(wins.cur_win, 0);
	// Every one of these was set above zero before the call, so one left uncleared makes the sum
	// nonzero.
	EXPECT_EQ(mnw.clicked[0] + mnw.released[1] + mnw.key_went_down + mnw.cursor_kind, 0);
	EXPECT_EQ(return_hit + escape_hit + delete_hit, 0);
	// Started once: a later -1 only becomes 0, the window is not started again.
	help.text = "kept";
	wins.cur_win = -1;
	MACIBM_pre_event_proc();
	EXPECT_EQ(wins.cur_win, 0);
	EXPECT_EQ(help.text, "kept");
}

TEST(Frame, CloseRuleBoundsAndExemptWindows)
{
	wins.gl_w = 800;
	wins.gl_h = 600;
	const float w = 300, h = 200;
	// The closing areas are the two top corners, 25 wide and 20 high with their edges included.
	// For w = 300 and h = 200 that is y from 180 up, with x up to 25 or from 275. So (25, 180)
	// closes and (25.5, 180) does not.
	const struct {
		int id;
		float x, y;
		bool closes;
	} cases[] = {
		{998, 10, h - 5, true},   {998, 25, h - 20, true},    {998, 25.5f, h - 20, false}, {998, 0, h, true},
		{998, w - 25, h - 20, true}, {998, w, h, true},       {998, w - 25.5f, h - 10, false}, {998, 10, h - 20.5f, false},
		{5, 10, h - 5, true},     {994, 10, h - 5, false},    {999, 10, h - 5, false},     {0, 10, h - 5, false},
		{995, 10, h - 5, false},  {1003, 10, h - 5, false},
	};
	for (const auto& c : cases) {
		set_win(c.id, w, h);
		mnw.mouse_x = c.x;
		mnw.mouse_y = c.y;
		MACIBM_handle_click(0);
		EXPECT_EQ(wins.cur_win, c.closes ? 0 : c.id) << c.id << " at " << c.x << "," << c.y;
	}
}

TEST(Frame, PointerConversionWheelAndRepeatedResize)
{
	wins.gl_w = 800;
	wins.gl_h = 600;
	set_win(994, 420, 260);
	wins.dlg_x = 190;
	wins.dlg_y = 170;
	aviarix_window_delegate d(nullptr, 0);
	// Window y counts down from the top and dialog y counts up from the dialog's bottom: x is 200
	// - 190 = 10, y is 600 - 420 - 170 = 10.
	d.mouse_move(d.user, 200, 420);
	EXPECT_FLOAT_EQ(mnw.mouse_x, 10);
	EXPECT_FLOAT_EQ(mnw.mouse_y, 10);
	mnw.wheel_clicks = 0;
	d.mouse_wheel(d.user, 200, 420, 0, 1);
	d.mouse_wheel(d.user, 200, 420, 1, 1);
	EXPECT_EQ(mnw.wheel_clicks, 2);
	d.key_press_down(d.user, 'a', 'A', 8);
	d.key_press_up(d.user, 'a', 'A', 16);
	// The down flag outlasts the release, so a frame still sees a key that is no longer held.
	// MACIBM_pre_event_proc clears it.
	EXPECT_EQ(mnw.key_went_down, 1) << "pressed and released within one poll";
	EXPECT_EQ(mnw.key_held, 0);
	d.resized(d.user, 800, 600);
	EXPECT_EQ(wins.gl_w, 800);
	EXPECT_EQ(wins.gl_h, 600);
}

TEST(Frame, ReleaseRuleClickOrDrag)
{
	// An open popup list with one row under the pointer: a release that
	// counts as a drag picks it.
	const struct {
		// dt is the time in seconds since the press, dx the distance moved since it. Either one
		// alone makes a drag: 1.5 s without moving, or 3 units after 0.2 s. Half a second with 2
		// units is still a click.
		float dt, dx;
		bool picks;
	} cases[] = {{0.5f, 2, false}, {1.5f, 0, true}, {0.2f, 3, true}};
	for (const auto& c : cases) {
		set_win(0);
		int sel = 0;
		mbar.mbar_nuke_menus(1);
		mbar.mbar_init_popup();
		mbar.popup_owner = 42;
		mbar.mbar_fill_popup(100, 300, 120, {"one", "two"}, &sel);
		mbar.open_menu = mbar_popup_id;
		// Cleared for each case, so that a 42 found afterwards can only come from this release.
		mbar.result_owner = 0;
		const mbar_rect& row = mbar.menus[mbar_popup_id].items[1].rect;
		mnw.click_x = (row.l + row.r) / 2.0f;
		mnw.click_y = (row.b + row.t) / 2.0f;
		mnw.press_time[0] = 10;
		xtim.real_time = 10 + c.dt;
		mnw.mouse_x = mnw.click_x + c.dx;
		mnw.mouse_y = mnw.click_y;
		MACIBM_handle_release(0);
		EXPECT_EQ(mbar.result_owner == 42, c.picks) << c.dt << " s, " << c.dx << " units";
	}
	// mbar is shared by the whole program, so the open list must not be left to later tests.
	mbar.mbar_nuke_menus(1);
	mbar.open_menu = -1;
}

// The loop reports mount-table and input-device changes through these.
TEST(Frame, AppDelegateRaisesTheDiscAndJoystickFlags)
{
	aviarix_app_delegate d;
	// These must stop the test on failure, since the calls below go through the pointers.
	ASSERT_NE(d.got_new_dvd, nullptr);
	ASSERT_NE(d.got_new_joy, nullptr);
	ASSERT_NE(d.log_func, nullptr);
	mnw.new_disc = mnw.new_joy = 0;
	d.got_new_dvd(d.user);
	EXPECT_EQ(mnw.new_disc, 1);
	d.got_new_joy(d.user);
	EXPECT_EQ(mnw.new_joy, 1);
}

TEST(ProgressPanel, TwoTwoTwoThenThreePercent)
{
	// The counter is global, so it is reset first. Each call uses the count before raising it: 0,
	// 1 and 2 are lifted to the floor of 2 percent, and 3 gives 0.03.
	counter_now = 0;
	std::vector<float> seen;
	for (int i = 0; i < 4; ++i) seen.push_back(MACIBM_init_fraction(nullptr));
	EXPECT_EQ(seen, (std::vector<float>{0.02f, 0.02f, 0.02f, 0.03f}));
	float half = 0.5f, over = 7, under = -1;
	EXPECT_FLOAT_EQ(MACIBM_init_fraction(&half), 0.5f);
	EXPECT_FLOAT_EQ(MACIBM_init_fraction(&over), 1);
	EXPECT_FLOAT_EQ(MACIBM_init_fraction(&under), 0.02f);
	EXPECT_EQ(counter_now, 4) << "a given fraction does not count";
}

TEST(MouseHelp, BoxHeightsAndClamps)
{
	EXPECT_EQ(help_class::box_height(49), 60);
	EXPECT_EQ(help_class::box_height(250), 70);
	EXPECT_EQ(help_class::box_height(1500), 300);
	wins.gl_w = 1024;
	wins.gl_h = 768;
	wins.dlg_x = 100;
	wins.dlg_y = 50;
	float x, y;
	// The results are in dialog coordinates. The box is 400 wide and goes 415 left of the pointer
	// and 15 above it, then is kept inside the window. Here 0 - 415 is too far left, so x stops 10
	// from the window's edge, at -90; y is 100 + 15.
	help_class::box_place(0, 100, 60, &x, &y);  // at the dialog's left edge
	EXPECT_FLOAT_EQ(x, 10 - 100);
	EXPECT_FLOAT_EQ(y, 115);
	// x is 800 - 415 = 385 and needs no clamp. y would be 715, but the box's top must stay 20
	// below the window's top, which gives 638.
	help_class::box_place(800, 700, 60, &x, &y);  // near the window's top
	EXPECT_FLOAT_EQ(x, 385);
	EXPECT_FLOAT_EQ(y, 768 - 20 - 50 - 60);
	// Both clamps act: 1000 - 415 = 585 is cut to 514, and -200 + 15 = -185 is raised to -40.
	help_class::box_place(1000, -200, 60, &x, &y);
	EXPECT_FLOAT_EQ(x, 1024 - 10 - 100 - 400);
	EXPECT_FLOAT_EQ(y, 10 - 50);
}

TEST(MouseHelp, PointerHidesAfterTenIdleSecondsInTheWizardOnly)
{
	mnw.last_activity_time = 100;
	const struct {
		int win;
		float now;
		int want;
	} cases[] = {{0, 109, 0}, {0, 111, 2}, {5, 200, 0}, {994, 200, 0}, {0, 100.5f, 0}};
	for (const auto& c : cases) {
		xtim.real_time = c.now;
		// Reset for each case, because the call writes the kind and a 2 from the case before would
		// otherwise remain.
		mnw.cursor_kind = 0;
		help.mouse_help_per_wind(c.win);
		EXPECT_EQ(mnw.cursor_kind, c.want) << c.win << " at " << c.now;
	}
	// A control's request in a system window gives way to the arrow.
	mnw.cursor_kind = 20;
	help.mouse_help_per_wind(994);
	EXPECT_EQ(mnw.cursor_kind, 0);
}

TEST(MouseHelp, CursorImages)
{
	auto q = help_class::cursor_for(20, 0);
	EXPECT_EQ(q.sx1, 168);
	EXPECT_EQ(q.sx2, 198);
	EXPECT_EQ(q.sy1, 325);
	EXPECT_EQ(q.sy2, 355);
	// The extents on either side of the hot spot add up to the 30 pixels of the source square (198
	// - 168), so the image is drawn at its own size.
	EXPECT_EQ(q.l + q.r, 30);
	EXPECT_EQ(q.b + q.t, 30);
	EXPECT_EQ(q.dx, 0);
	EXPECT_EQ(help_class::cursor_for(18, 1).sx1, 360) << "the closed hand while the button is held";
	EXPECT_EQ(help_class::cursor_for(18, 0).sx1, 328);
	EXPECT_EQ(help_class::cursor_for(99, 0).sx1, 200);
	auto k13 = help_class::cursor_for(13, 0);
	EXPECT_EQ(k13.l, 9);
	EXPECT_EQ(k13.b, 12);
	EXPECT_EQ(k13.dy, -5);
}
