/*
 * Supplies a microsecond clock that counts from its first reading, a calendar clock, time and date
 * conversions and two flash timers. Both clocks read through replaceable source pointers, which
 * share one lock with the microsecond base.
 */
#include "Quorvex/objects/xtim.h"

#include <time.h>

#include <cmath>
#include <mutex>

xtim_class xtim;

namespace {
// Time passed, not the time of day: a clock that is set back or forward
// (a suspend, a time correction) must not end or stretch a time-out.
uint64_t system_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

time_t system_wall() { return time(nullptr); }

// The sources are called with this lock held, so a replacement must not call microsecs or
// wall_clock itself: the mutex is not recursive.
std::mutex clock_lock;
uint64_t (*source_us)() = system_us;
time_t (*source_wall)() = system_wall;
bool have_base = false;
uint64_t base_us = 0;

const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

void xtim_class::set_time_source(uint64_t (*now_us)(), time_t (*now_wall)())
{
	std::lock_guard<std::mutex> hold(clock_lock);
	source_us = now_us ? now_us : system_us;
	source_wall = now_wall ? now_wall : system_wall;
	have_base = false;
}

uint64_t xtim_class::microsecs()
{
	std::lock_guard<std::mutex> hold(clock_lock);
	uint64_t now = source_us();
	if (!have_base) {
		have_base = true;
		base_us = now;
	}
	return now - base_us;  // modulo 2^64 when the clock went back
}

time_t xtim_class::wall_clock()
{
	std::lock_guard<std::mutex> hold(clock_lock);
	return source_wall();
}

double xtim_class::time_sec() { return static_cast<double>(microsecs()) / 1000000.0; }

void xtim_class::xtim_hrs_min_sec(float t, float* hours, float* minutes, float* seconds)
{
	float h = static_cast<float>(static_cast<int>(t / 3600.0f));
	// Whole minutes in t less those already in the hours: 3725 s gives 62 - 60 = 2, leaving 5
	// seconds.
	float m = static_cast<float>(static_cast<int>(t / 60.0f)) - static_cast<float>(static_cast<int>(h * 60.0f));
	*hours = h;
	*minutes = m;
	*seconds = t - 3600.0f * h - 60.0f * m;
}

// day_of_year and the month count from 0, the day from 1, and February has 28 days. Day 90 passes
// 31, 28 and 31 days and gives month 3, day 1.
void xtim_class::current_month_day(int* month_out, int* day_out) const
{
	float d = day_of_year;
	if (d < 31) {
		*month_out = 0;
		*day_out = static_cast<int>(d + 1);
		return;
	}
	int before = 0;
	for (int m = 0; m < 12; ++m) {
		if (before + days_in_month[m] > d) {
			*month_out = m;
			*day_out = static_cast<int>(d - static_cast<float>(before) + 1);
			return;
		}
		before += days_in_month[m];
	}
	*month_out = 11;
	*day_out = static_cast<int>(d - static_cast<float>(before - days_in_month[11]) + 1);
}

// Called with set at sim_time 10 and duration 0.5, it stores 10.5; calls without set then return 1
// until sim_time reaches that.
int xtim_class::turned_off(int index, int set, float duration)
{
	if (index < 0 || index > 1) return 0;
	if (set) {
		flash_stop_time[index] = sim_time + duration;
		return 0;
	}
	return flash_stop_time[index] > sim_time;
}

