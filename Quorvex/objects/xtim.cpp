#include "Quorvex/objects/xtim.h"

#include <sys/time.h>

#include <mutex>

xtim_class xtim;

namespace {
uint64_t now_us()
{
	timeval tv;
	gettimeofday(&tv, nullptr);
	return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}
}  // namespace

uint64_t xtim_class::microsecs()
{
	static const uint64_t base = now_us();  // fixed once, under the static-init guard
	return now_us() - base;
}

double xtim_class::time_sec()
{
	return static_cast<double>(microsecs()) / 1000000.0;
}

void xtim_class::xtim_hrs_min_sec(float t, float* hours, float* minutes, float* seconds)
{
	float h = static_cast<float>(static_cast<int>(t / 3600.0f));
	float m = static_cast<float>(static_cast<int>(t / 60.0f)) - 60.0f * h;
	*hours = h;
	*minutes = m;
	*seconds = t - 3600.0f * h - 60.0f * m;
}

void xtim_class::xtim_update()
{
	static double start = 0;
	frames += 1;
	double now = static_cast<double>(microsecs()) / 1000000.0;
	if (frames == 1) start = now;
	real_time = static_cast<float>(now - start);
}
