/*
 * Formats printf-style text into strings. The variadic helpers pass their arguments as a va_list
 * to one shared formatter, which tries a small stack buffer first and formats again at full size
 * when that is too short; the slow_str pair uses a fixed buffer of its own.
 */
#include "Quorvex/GenH/zq_string.h"

#include <cstdio>
#include <vector>

std::string stl_vprintf(const char* format, va_list args)
{
	char small[10];
	va_list again;
	// The first vsnprintf uses up args, so a second pass needs this copy, and every return must
	// end it.
	va_copy(again, args);
	int len = vsnprintf(small, sizeof(small), format, args);
	if (len < 0) {
		va_end(again);
		return std::string();
	}
	// Nine characters and the terminator just fill small; a length of 10 needs the second pass.
	if (len <= 9) {
		va_end(again);
		return std::string(small, len);
	}
	std::string out(static_cast<size_t>(len), '\0');
	vsnprintf(out.data(), out.size() + 1, format, again);
	va_end(again);
	return out;
}

std::string stl_printf(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	std::string out = stl_vprintf(format, args);
	va_end(args);
	return out;
}

void ouf_printf(std::ostream& stream, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	std::string out = stl_vprintf(format, args);
	va_end(args);
	stream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The format comes from our own code, never from outside input.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

std::string slow_str(const std::string& format, float value)
{
	char buf[500];
	// At most 499 characters are kept; longer text is cut.
	snprintf(buf, sizeof(buf), format.c_str(), static_cast<double>(value));
	return buf;
}

std::string slow_str(const std::string& format, float first, float second)
{
	char buf[500];
	snprintf(buf, sizeof(buf), format.c_str(), static_cast<double>(first), static_cast<double>(second));
	return buf;
}
