// Text a stuck program writes about itself: into a fixed buffer, from any
// thread or a signal handler, allocating nothing and never waiting long
// for a lock.
#pragma once

#include <time.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>

struct UTL_report_text {
	char* out;
	size_t size;
	size_t used = 0;

	UTL_report_text(char* buffer, size_t buffer_size) : out(buffer), size(buffer_size)
	{
		if (size) out[0] = '\0';
	}
	// Appends as printf does; what does not fit is cut.
	void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
	{
		if (used + 1 >= size) return;
		va_list args;
		va_start(args, format);
		const int n = vsnprintf(out + used, size - used, format, args);
		va_end(args);
		if (n > 0) used = used + static_cast<size_t>(n) < size ? used + static_cast<size_t>(n) : size - 1;
	}
};

// Takes m if it comes free within about a second: a lock that stays held
// (by a stuck thread, or by the one the report interrupted) is named by
// the caller rather than waited for.
inline bool UTL_report_lock(std::mutex& m)
{
	for (int i = 0; i < 200; ++i) {
		if (m.try_lock()) return true;
		const timespec pause{0, 5000000};
		nanosleep(&pause, nullptr);
	}
	return false;
}
