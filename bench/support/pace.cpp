#include "pace.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace qvb {

namespace {
double seconds_of(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

timespec now()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t;
}

timespec later(timespec t, double s)
{
	const long long ns = t.tv_nsec + static_cast<long long>(s * 1e9);
	t.tv_sec += static_cast<time_t>(ns / 1000000000);
	t.tv_nsec = static_cast<long>(ns % 1000000000);
	return t;
}
}  // namespace

pace_stats run_at_window_pace(const std::function<bool()>& turn)
{
	pace_stats s;
	const timespec first = now();
	for (;;) {
		const timespec begun = now();
		const bool done = turn();
		const timespec ended = now();
		const double ms = (seconds_of(ended) - seconds_of(begun)) * 1000;
		++s.turns;
		if (ms > s.longest_ms) {
			s.longest_ms = ms;
			s.longest_turn = s.turns;
		}
		if (done) {
			s.seconds = seconds_of(ended) - seconds_of(first);
			return s;
		}
		// As the window: due a period after this turn began, not on a fixed
		// grid, so a long turn is followed by the next at once.
		const timespec due = later(begun, turn_period_s);
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
		}
	}
}

double peak_memory_mb()
{
	rusage u{};
	getrusage(RUSAGE_SELF, &u);
	return static_cast<double>(u.ru_maxrss) / 1024;
}

}  // namespace qvb
