// Linked into the build of the installer that whole-program tests run when
// they wait out the engine's rests and give-up time: its engine clock runs
// 40 times as fast, so that a 30-second rest passes in under a second.
#include <ctime>

#include "Installer-f/utils_download.h"

namespace {

constexpr double kSpeed = 40;

double monotonic()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const double start = monotonic();

double fast_clock() { return kSpeed * (monotonic() - start); }

const bool installed = (download_set_time_source(fast_clock), true);

}  // namespace
