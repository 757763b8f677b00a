// The frame clock: seconds since start, advanced once per frame.
#pragma once

#include <cstdint>

class xtim_class {
public:
	int first_frame = 1;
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
	int sim_ticks[9] = {};
	int real_ticks[9] = {};

	// Once per frame on the main thread.
	void xtim_update();
	static void xtim_hrs_min_sec(float t, float* hours, float* minutes, float* seconds);
	// Microseconds since the first call anywhere in the program.
	static uint64_t microsecs();
	static double time_sec();
};

extern xtim_class xtim;
