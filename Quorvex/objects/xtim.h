// The frame clock: real and simulated time, frame-time filters, one-frame
// tick flags, timed mouse-button states and the flashing colours, advanced
// once per frame.
#pragma once

#include <cstdint>
#include <ctime>

class xtim_class {
public:
	int first_frame = 1;  // cleared by the shell after the first wizard frame
	int frames = 0;
	int year = 0, month = 0, mday = 0;
	float sim_speed = 1.0f;
	float frame_time = 0.02f;
	float gl_frame_time = 0;
	float sim_step = 0.02f;
	float swap_time = 0;
	float busy_frac = 0;
	float real_time = 0;  // what every time-out, rate and log line reads
	float sim_time = 0;
	float total_time = 0;
	float local_time = 9360;
	float hour_timer = 0;
	float zulu_time = 66960;
	int real_clock = 0;
	float day_of_year = 90;
	int hour_timer_on = 0;
	int sim_ticks[9] = {};   // periods 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.025 s
	int real_ticks[9] = {};

	// Once per frame on the main thread.
	void xtim_update();
	static void xtim_hrs_min_sec(float t, float* hours, float* minutes, float* seconds);
	// Microseconds since the first call anywhere in the program.
	static uint64_t microsecs();
	static double time_sec();
	float zulu_from_locl() const { return zulu_time; }
	float locl_from_zulu() const { return local_time; }
	void current_month_day(int* month_out, int* day_out) const;
	int turned_off(int index, int set, float duration);

	// For tests: the microsecond and calendar clocks (null restores the
	// system's). A new source starts the microsecond clock's base afresh.
	static void set_time_source(uint64_t (*now_us)(), time_t (*now_wall)());
	// The calendar clock (seconds since 1970).
	static time_t wall_clock();

private:
	// What the update keeps between frames.
	struct update_state {
		double start = 0;
		float last_wizard = 0, last_other = 0, last_gl = 0;
		float last_sim_tick[9] = {}, last_real_tick[9] = {};
		float double_click = 0;
		float last_mouse_x = 0, last_mouse_y = 0;
		float prev_zulu = 0;
		bool started = false;
	} upd;
	float flash_stop_time[2] = {};
};

extern xtim_class xtim;
