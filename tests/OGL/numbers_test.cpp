// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <climits>

#include "Quorvex/OGL/OGL_numbers.h"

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

}  // namespace
