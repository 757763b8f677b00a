// qv-test: gfx qv_objects qv_LIN qv_OGL qv_GenC qv_UTL qv_Thread qv_Files
#include <gtest/gtest.h>

#include <cmath>

#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

namespace {

uint64_t fake_us = 0;
time_t fake_wall = 0;
uint64_t now_us() { return fake_us; }
time_t now_wall() { return fake_wall; }

// A fresh clock on an injected time source, with the wizard current.
struct Clock : ::testing::Test {
	xtim_class clk;
	void SetUp() override
	{
		fake_us = 5000000000ull;  // anything: the first reading is the base
		fake_wall = 1797206400;   // 2026-12-14 00:00:00 UTC
		xtim_class::set_time_source(now_us, now_wall);
		wins = wins_class();
		mnw = mnw_class();
	}
	void TearDown() override { xtim_class::set_time_source(nullptr, nullptr); }
	void at(double seconds)
	{
		fake_us = 5000000000ull + static_cast<uint64_t>(std::llround(seconds * 1e6));
		clk.xtim_update();
	}
	int ticks(const int* flags)
	{
		int n = 0;
		for (int i = 0; i < 9; ++i) n += flags[i];
		return n;
	}
};

TEST_F(Clock, FirstUpdateAndTicks)
{
	at(0);
	EXPECT_EQ(clk.frames, 1);
	EXPECT_NEAR(clk.real_time, 0, 1e-6);
	EXPECT_EQ(ticks(clk.sim_ticks) + ticks(clk.real_ticks), 0);
	at(0.02);
	EXPECT_EQ(clk.real_ticks[8], 0);
	at(0.026);
	EXPECT_EQ(clk.real_ticks[8], 1) << "more than 0.025 s passed";
	EXPECT_EQ(clk.real_ticks[7], 0);
	at(0.03);
	EXPECT_EQ(clk.real_ticks[8], 0) << "a tick lasts one update";
	EXPECT_EQ(clk.year, 26);
	EXPECT_EQ(clk.month, 12);
	EXPECT_EQ(clk.mday, 14);

	// The one-second tick books the swap time of the second gone by.
	clk.swap_time = 0.3f;
	at(1.1);
	EXPECT_EQ(clk.real_ticks[3], 1);
	EXPECT_FLOAT_EQ(clk.busy_frac, 0.7f);
	EXPECT_EQ(clk.swap_time, 0);
}

TEST_F(Clock, FrameTimeByWindow)
{
	at(0);
	float before = clk.frame_time;
	at(0.2);  // a slow wizard frame counts as 1/19.9 s
	EXPECT_FLOAT_EQ(clk.frame_time, 0.75f * before + 0.25f * 0.050251256f);
	EXPECT_FLOAT_EQ(clk.sim_step, clk.frame_time);

	// A system window freezes the step; simulated time still advances by it.
	wins.cur_win = 994;
	float step = clk.sim_step, sim = clk.sim_time;
	at(0.21);
	at(0.5);
	EXPECT_FLOAT_EQ(clk.sim_step, step);
	EXPECT_FLOAT_EQ(clk.sim_time, sim + 2 * step);

	// Other windows take the raw time, clamped below.
	wins.cur_win = 5;
	at(0.5002);
	EXPECT_FLOAT_EQ(clk.frame_time, 0.0010001f);
	EXPECT_FLOAT_EQ(clk.sim_step, 0.0010001f);
	at(0.53);
	EXPECT_NEAR(clk.frame_time, 0.0298f, 1e-5);
}

TEST_F(Clock, Clicks)
{
	at(0);
	at(1);
	mnw.clicked[0] = 1;
	at(2);
	mnw.clicked[0] = 0;
	EXPECT_EQ(mnw.button_down[0], 1);
	EXPECT_FLOAT_EQ(mnw.press_time[0], 2);
	EXPECT_FLOAT_EQ(mnw.last_activity_time, 2);
	at(2.1);
	mnw.released[0] = 1;
	at(2.15);
	mnw.released[0] = 0;
	EXPECT_EQ(mnw.short_click[0], 1) << "released after 0.15 s";
	EXPECT_EQ(mnw.button_down[0], 0);

	// Held for 0.3 s: held-long-ish from 0.25 s, and no short click.
	mnw.clicked[1] = 1;
	at(3);
	mnw.clicked[1] = 0;
	at(3.2);
	EXPECT_EQ(mnw.held_short[1], 0);
	at(3.26);
	EXPECT_EQ(mnw.held_short[1], 1);
	EXPECT_EQ(mnw.held_long[1], 0);
	mnw.released[1] = 1;
	at(3.3);
	mnw.released[1] = 0;
	EXPECT_EQ(mnw.short_click[1], 0);
	EXPECT_EQ(mnw.held_short[1], 0);

	// Double clicks: a second press 0.2 s after the first counts, 0.3 s not.
	auto press = [&](double t) {
		mnw.clicked[0] = 1;
		at(t);
		mnw.clicked[0] = 0;
		return mnw.double_click[0];
	};
	EXPECT_EQ(press(5.0), 0);
	EXPECT_EQ(press(5.2), 1);
	EXPECT_EQ(press(5.5), 0);

	// Pointer motion of more than half a pixel is activity.
	mnw.mouse_x = 0.4f;
	at(6);
	EXPECT_FLOAT_EQ(mnw.last_activity_time, 5.5f);
	mnw.mouse_x = 1;
	at(7);
	EXPECT_FLOAT_EQ(mnw.last_activity_time, 7);
}

TEST_F(Clock, FlashingColours)
{
	const float pi = 3.14159265f;
	at(0);
	at(pi / 30);  // sin(15 t) = 1
	EXPECT_NEAR(colr.col[93][0], 1.0f, 1e-4);
	EXPECT_NEAR(colr.flash, 1.0f, 1e-4);
	EXPECT_NEAR(colr.col[94][1], 0.5f, 1e-4);
	at(pi / 10);  // sin(15 t) = -1
	EXPECT_NEAR(colr.col[93][2], 0.6f, 1e-4);
	EXPECT_NEAR(colr.col[96][2], 0.6f, 1e-4);
	EXPECT_NEAR(colr.col[96][0], 0.18f, 1e-4);
}

TEST_F(Clock, DayChangeAndWrap)
{
	clk.local_time = 86399;
	at(0);  // the first update has no previous time
	EXPECT_FLOAT_EQ(clk.day_of_year, 90);
	clk.local_time = 86399.99f;
	at(0.02);
	EXPECT_LT(clk.local_time, 240) << "the time of day wraps";
	EXPECT_FLOAT_EQ(clk.zulu_time, clk.local_time);
	EXPECT_FLOAT_EQ(clk.day_of_year, 91);
	at(0.04);
	EXPECT_FLOAT_EQ(clk.day_of_year, 91);

	clk.local_time = 86300;
	at(0.06);  // backwards over midnight: a day less
	EXPECT_FLOAT_EQ(clk.day_of_year, 90);
	clk.day_of_year = 359.5f;
	clk.local_time = 86399.99f;
	at(0.08);
	EXPECT_FLOAT_EQ(clk.day_of_year, 0) << "whole days, wrapping at 360";
}

TEST(ClockPure, HoursMonthsTimers)
{
	float h, m, s;
	xtim_class::xtim_hrs_min_sec(3725, &h, &m, &s);
	EXPECT_EQ(h, 1);
	EXPECT_EQ(m, 2);
	EXPECT_EQ(s, 5);
	xtim_class clk;
	const int cases[][3] = {{0, 0, 1}, {30, 0, 31}, {31, 1, 1}, {58, 1, 28}, {59, 2, 1}, {364, 11, 31}};
	for (const auto& c : cases) {
		clk.day_of_year = static_cast<float>(c[0]);
		int month = -1, day = -1;
		clk.current_month_day(&month, &day);
		EXPECT_EQ(month, c[1]) << c[0];
		EXPECT_EQ(day, c[2]) << c[0];
	}
	clk.sim_time = 10;
	EXPECT_EQ(clk.turned_off(1, 1, 2), 0);
	EXPECT_EQ(clk.turned_off(1, 0, 0), 1);
	clk.sim_time = 12.5f;
	EXPECT_EQ(clk.turned_off(1, 0, 0), 0);
}

}  // namespace
