#include "Quorvex/OGL/OGL_numbers.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

void int_to_str(int value, std::string* out, int digits, str_format_type format, int force_minus)
{
	std::string s;
	// 64-bit so that the most negative int negates cleanly.
	int64_t v = value;
	if (force_minus || v < 0) {
		s += '-';
		if (v < 0) v = -v;
	} else if (format == str_zeros_plus) {
		s += '+';
	}
	const bool pad = format == str_zeros || format == str_blanks || format == str_zeros_plus;
	int64_t place = 10000000;  // 10 to the power n - 1 for n = 8
	for (int n = 8; n >= 2; --n, place /= 10) {
		char digit = static_cast<char>('0' + (v / place) % 10);
		if (pad && digits >= n)
			s += (format == str_blanks && v < place) ? ' ' : digit;
		else if (v >= place)
			s += digit;
	}
	s += static_cast<char>('0' + v % 10);
	*out = s;
}

void flt_to_str(float value, std::string* out, int width, int decimals, str_format_type format)
{
	if (std::isnan(value)) value = 0.0f;
	// Infinities are held at the largest finite value, so that the exponent
	// form's reduction ends.
	if (std::isinf(value)) value = value > 0 ? FLT_MAX : -FLT_MAX;
	// The scale must fit an int, and the digits show eight places at most.
	if (decimals > 8) decimals = 8;
	if (decimals != 0) {
		float scale = 1.0f;
		for (int i = 0; i < decimals; ++i) scale *= 10.0f;
		float scaled = value * scale;
		// Values too large for an int are held at its range.
		double r = std::round(static_cast<double>(scaled));
		if (r > 2147483647.0) r = 2147483647.0;
		if (r < -2147483647.0) r = -2147483647.0;
		int n = static_cast<int>(r);
		int sc = static_cast<int>(scale);
		int i = n / sc;
		int f = n - i * sc;
		if (f < 0) f = -f;
		std::string a, b;
		int_to_str(i, &a, width - decimals, format, value < 0);
		int_to_str(f, &b, decimals, str_zeros, 0);
		*out = a + "." + b;
		return;
	}
	double a = std::fabs(static_cast<double>(value));
	bool fits = true;
	double limit = 10.0;
	for (int n = 1; n <= 8; ++n, limit *= 10.0)
		if (width <= n && a > limit - 0.5) fits = false;
	if (fits) {
		double t = std::trunc(static_cast<double>(value));
		if (t > 2147483647.0) t = 2147483647.0;
		if (t < -2147483647.0) t = -2147483647.0;
		int_to_str(static_cast<int>(t), out, width, format, 0);
		return;
	}
	int e = 0;
	float reduced = value;
	while (std::fabs(reduced) >= 10.0f) {
		reduced /= 10.0f;
		++e;
	}
	int w2 = width - 2, d2 = width - 3;
	if (width - 2 <= 1) {
		w2 = 2;
		d2 = 1;
	}
	std::string m;
	flt_to_str(reduced, &m, w2, d2, format);
	*out = m + "x" + static_cast<char>(e <= 9 ? '0' + e : '0');
}
