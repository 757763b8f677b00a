// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "Quorvex/OGL/OGL_numbers.h"
#include "testsupport/qvtest.h"

namespace {

std::string i2s(int v, int digits, int format, int force_minus = 0)
{
	std::string s = "junk";
	int_to_str(v, &s, digits, format, force_minus);
	return s;
}

std::string f2s(float v, int width, int decimals, int format)
{
	std::string s = "junk";
	flt_to_str(v, &s, width, decimals, format);
	return s;
}

TEST(Numbers, IntToStr)
{
	struct Case {
		int v, digits, format, force;
		const char* out;
	} cases[] = {
		{42, 5, 0, 0, "42"},
		{42, 5, 1, 0, "00042"},
		{42, 5, 2, 0, "   42"},
		{42, 5, 3, 0, "+00042"},
		{-42, 5, 1, 0, "-00042"},
		{-42, 5, 2, 0, "-   42"},
		{-42, 5, 3, 0, "-00042"},
		{0, 0, 0, 0, "0"},
		{0, 3, 2, 0, "  0"},
		{7, 1, 0, 1, "-7"},
		{0, 1, 0, 1, "-0"},
		{1234, 2, 1, 0, "1234"},
		{123456789, 0, 0, 0, "23456789"},  // at most eight digits
		{5, 12, 1, 0, "00000005"},         // more than eight acts as eight
		{5, 3, 9, 0, "5"},                 // unknown style behaves as plain
		{INT_MIN, 0, 0, 0, "-47483648"},
		{3, 1, 0, 0, "3"},
	};
	for (const Case& c : cases) EXPECT_EQ(i2s(c.v, c.digits, c.format, c.force), c.out) << c.v << " " << c.digits << " " << c.format;
}

TEST(Numbers, FltToStr)
{
	struct Case {
		float v;
		int width, decimals, format;
		const char* out;
	} cases[] = {
		{3.14159f, 5, 2, 1, "003.14"},
		{1.96f, 3, 1, 0, "2.0"},
		{12.7f, 3, 0, 0, "12"},
		{9.5f, 1, 0, 0, "9"},  // truncated, not rounded
		{123456.0f, 4, 0, 0, "1.2x5"},
		{9.7f, 1, 0, 0, "9.7x0"},
		{999.6f, 3, 0, 0, "10.0x2"},
		{-0.04f, 2, 1, 0, "-0.0"},
		{-0.5f, 2, 1, 0, "-0.5"},
		{2.5f, 9, 0, 0, "2"},
	};
	for (const Case& c : cases) EXPECT_EQ(f2s(c.v, c.width, c.decimals, c.format), c.out) << c.v;
}

// Infinities print as the largest finite value (the exponent form used to
// divide them by ten for ever), and more than eight decimals act as eight
// (the digits show eight places; a scale of 10^10 does not even fit the int
// they are made from).
TEST(Numbers, FltToStrOutOfRange)
{
	qvt::ChildResult r = qvt::run_in_child(
		[] {
			for (int width : {1, 4, 8}) {
				printf("%s|%s\n", f2s(INFINITY, width, 0, 0).c_str(), f2s(FLT_MAX, width, 0, 0).c_str());
				printf("%s|%s\n", f2s(-INFINITY, width, 0, 0).c_str(), f2s(-FLT_MAX, width, 0, 0).c_str());
			}
		});
	ASSERT_EQ(r.exit_code, 0) << "did not return";
	size_t lines = 0;
	for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
		std::string line = r.out.substr(at, end - at);
		size_t bar = line.find('|');
		EXPECT_EQ(line.substr(0, bar), line.substr(bar + 1)) << line;
	}
	EXPECT_EQ(lines, 6u);

	EXPECT_EQ(f2s(1.5f, 12, 8, 0), "1.50000000");
	for (int decimals : {9, 10, 12, 40, 1000}) {
		EXPECT_EQ(f2s(1.5f, 12, decimals, 0), "1.50000000") << decimals;
		EXPECT_EQ(f2s(-2.25f, 12, decimals, 1), f2s(-2.25f, 12, 8, 1)) << decimals;
		EXPECT_EQ(f2s(3e20f, 12, decimals, 0), f2s(3e20f, 12, 8, 0)) << decimals;
	}
}

}  // namespace
