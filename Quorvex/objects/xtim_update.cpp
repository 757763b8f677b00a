// The per-frame update of the clock, apart from the clock itself so that
// the clock alone links into small tools.
#include <cmath>
#include <ctime>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

namespace {
const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Periods in seconds, longest first. Index 3, one second, also paces busy_frac in xtim_update.
const float tick_periods[9] = {10, 5, 2, 1, 0.5f, 0.2f, 0.1f, 0.05f, 0.025f};

// Holds a step between about 1 and 50 ms: a stall of 0.2 s comes out as 0.050251256, a step of
// zero as 0.0010001.
float clamp_step(float dt) { return dt < 0.0010001f ? 0.0010001f : (dt > 0.050251256f ? 0.050251256f : dt); }

// Brings v into 0 to range by adding or subtracting range.
float wrap(float v, float range)
{
	// Infinity would keep the second loop running for good and NaN would slip past both
	// comparisons, so either becomes 0.
	if (!std::isfinite(v)) return 0;
	while (v < 0) v += range;
	while (v > range) v -= range;
	return v;
}
}  // namespace

// Settles the frame's step first, since the times, the hour timer and the following of the real
// clock all use it. The simulation ticks see sim_time before this frame's step is added.
void xtim_class::xtim_update()
{
	frames += 1;
	double now = static_cast<double>(microsecs()) / 1000000.0;
	// The first call makes real_time start at 0 and copies the mouse position, so that it does not
	// count as a movement.
	if (!upd.started) {
		upd.started = true;
		upd.start = now;
		upd.double_click = WIN_get_double_click_time();
		upd.last_mouse_x = mnw.mouse_x;
		upd.last_mouse_y = mnw.mouse_y;
	}
	real_time = static_cast<float>(now - upd.start);
	const float t = real_time;

	// Frame time: the wizard filters it, system windows freeze it, other
	// windows take it raw.
	int win = wins.cur_win;
	if (win == 0 || cons.num_cons(-1) == 2) {
		float dt = clamp_step(t - upd.last_wizard);
		// A quarter of the new step is mixed in: 0.02 followed by 0.04 gives 0.025. A sim_speed of
		// 0 leaves sim_step at 0 instead of the lowest step.
		frame_time = 0.75f * frame_time + 0.25f * dt;
		sim_step = frame_time * sim_speed;
		if (sim_speed != 0) sim_step = clamp_step(sim_step);
	} else if (win >= 991 && win <= 1004) {
	} else {
		float dt = clamp_step(t - upd.last_other);
		frame_time = sim_step = dt;
	}
	// Stamped whichever branch ran, so the first step after a frozen window spans one frame and
	// not the whole stay.
	upd.last_wizard = upd.last_other = t;
	gl_frame_time = 0.875f * gl_frame_time + 0.125f * (t - upd.last_gl);
	upd.last_gl = t;

	for (int i = 0; i < 9; ++i) {
		// A sim_time set backwards ticks too, through fabs. The stamp takes the present time, so a
		// long gap gives one tick and no catching up.
		sim_ticks[i] = std::fabs(sim_time - upd.last_sim_tick[i]) > tick_periods[i];
		if (sim_ticks[i]) upd.last_sim_tick[i] = sim_time;
	}
	for (int i = 0; i < 9; ++i) {
		real_ticks[i] = std::fabs(t - upd.last_real_tick[i]) > tick_periods[i];
		if (real_ticks[i]) upd.last_real_tick[i] = t;
	}
	if (real_ticks[3]) {
		busy_frac = 1 - swap_time;
		swap_time = 0;
	}

	for (int b = 0; b < 2; ++b) {
		// These flags come before a new click overwrites press_time, as double_click needs the
		// earlier press: with presses at 2.0 and 2.3 and a limit of 0.5, 2.5 > 2.3 makes it true.
		mnw.held_short[b] = mnw.button_down[b] && t > mnw.press_time[b] + 0.25f;
		mnw.held_long[b] = mnw.button_down[b] && t > mnw.press_time[b] + 1.0f;
		mnw.double_click[b] = mnw.clicked[b] && mnw.press_time[b] + upd.double_click > t;
		mnw.short_click[b] = mnw.released[b] && mnw.press_time[b] + 0.25f > t;
		if (mnw.clicked[b]) {
			mnw.last_activity_time = t;
			mnw.press_time[b] = t;
			mnw.button_down[b] = 1;
			BTN_unfocus_any();
		}
		if (mnw.released[b]) {
			mnw.button_down[b] = 0;
			mnw.held_short[b] = 0;
		}
	}
	if (std::fabs(mnw.mouse_x - upd.last_mouse_x) > 0.5f || std::fabs(mnw.mouse_y - upd.last_mouse_y) > 0.5f)
		mnw.last_activity_time = t;
	upd.last_mouse_x = mnw.mouse_x;
	upd.last_mouse_y = mnw.mouse_y;

	float v = 0.8f + 0.2f * sinf(15.0f * t);
	colr.col_assign(93, v, v, v);
	colr.col_assign(94, v, 0.5f * v, 0);
	colr.col_assign(95, v, 0.3f * v, 0.3f * v);
	colr.col_assign(96, 0.3f * v, 0.3f * v, v);
	colr.col_assign(97, 0.2f * v, 0.8f * v, 0.2f * v);
	colr.col_assign(98, 0.7f * v, 0.7f * v, 0.2f * v);
	colr.flash = v;

	local_time += sim_step;
	total_time += sim_step;
	sim_time += sim_step;
	local_time = wrap(local_time, 86400);
	zulu_time = local_time;
	if (hour_timer_on) hour_timer = wrap(hour_timer + sim_step, 3600);

	time_t wall = wall_clock();
	tm utc;
	gmtime_r(&wall, &utc);
	year = utc.tm_year + 1900 - 2000;
	month = utc.tm_mon + 1;
	mday = utc.tm_mday;

	if (sim_speed != 0 && real_clock) {
		float z = static_cast<float>(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
		// A gap over 2 s jumps straight to z. A smaller one closes by the share sim_step: local
		// 100, z 101 and a step of 0.02 give 100.02.
		float follow = std::fabs(z - local_time) > 2 ? z : (1 - sim_step) * local_time + sim_step * z;
		local_time = zulu_time = follow;
		int before = 0;
		for (int m = 0; m < utc.tm_mon; ++m) before += days_in_month[m];
		day_of_year = static_cast<float>(before + utc.tm_mday - 1);
		if (zulu_time > 86400) {
			zulu_time -= 86400;
			day_of_year += 1;
		} else if (zulu_time < 0) {
			zulu_time += 86400;
			day_of_year -= 1;
		}
	}

	// The first update compares the time with itself.
	float p = frames == 1 ? zulu_time : upd.prev_zulu;
	// Midnight counts as crossed only between the last and the first 240 seconds of a day: 86399
	// to 1 goes up, 1 to 86399 goes down.
	bool up = p > 86160 && zulu_time < 240;
	bool down = p < 240 && zulu_time > 86160;
	if (up || down) {
		day_of_year = static_cast<float>(static_cast<int>(day_of_year + (up ? 1 : -1)));
		if (day_of_year < 0) day_of_year += 360;
		if (day_of_year > 359) day_of_year -= 360;
	}
	upd.prev_zulu = zulu_time;
}
