// qv-test: ui qv_objects
#include <gtest/gtest.h>

#include <cstring>

#include "objects/ui_turns.h"

namespace {

using uit::Turns;

// One 3-digit field at (100, 100); keys are queued after focusing it.
struct Field {
	Turns u;
	float v;
	int n, d;
	float lo, hi;
	int changed = 0;
	Field(float v, int n, int d, float lo, float hi) : v(v), n(n), d(d), lo(lo), hi(hi) {}
	void frame() { u.frame([&] { changed = BTN_flt_range(100, 100, &v, n, d, lo, hi, "", nullptr); }); }
	void focus_digit(int i)
	{
		u.down(100 + 10 * i + 5, 103);
		frame();
		u.up(100 + 10 * i + 5, 103);
	}
};

TEST(NumberField, KeysOnTheHotDigit)
{
	Field f(123, 3, 0, -999, 999);
	f.focus_digit(1);
	f.frame();
	EXPECT_EQ(f.changed, 0);  // focusing changes nothing
	f.u.key('5', 53);
	f.frame();
	EXPECT_EQ(f.v, 153);
	EXPECT_EQ(f.changed, 1);
	f.u.key('7', 55);  // hot digit 2, then wraps to 0
	f.u.key('9', 57);
	f.frame();
	EXPECT_EQ(f.v, 957);
	f.u.key(28, 37);  // Left from 1 to 0
	f.u.key(28, 37);  // wraps to 2
	f.frame();
	EXPECT_EQ(f.changed, 0);
	f.u.key(30, 38);  // Up on the last digit
	f.frame();
	EXPECT_EQ(f.v, 958);
	f.u.key('-', 177);
	f.frame();
	EXPECT_EQ(f.v, -958);
	f.u.key('+', 176, 1);
	f.frame();
	EXPECT_EQ(f.v, 958);
}

TEST(NumberField, ClampsLimitsAndRounding)
{
	EXPECT_FLOAT_EQ(BTN_digits_limit(4, 1), 999.9f);
	EXPECT_FLOAT_EQ(BTN_digits_limit(3, 0), 999);
	EXPECT_EQ(BTN_digits_limit(11, 0), 0);
	{
		Field f(950, 4, 1, -9999, 9999);  // Up on the leftmost digit: 1050, shown as 999.9
		f.focus_digit(0);
		f.frame();
		f.u.key(30, 38);
		f.frame();
		EXPECT_FLOAT_EQ(f.v, 999.9f);
		EXPECT_EQ(f.changed, 1);
	}
	{
		Field f(12, 3, 0, 0, 100);
		f.focus_digit(2);
		f.frame();
		f.u.key('-', 177);
		f.frame();
		EXPECT_EQ(f.v, 0);
		EXPECT_EQ(f.changed, 1);
		f.v = 12;
		f.u.key('+', 176, 1);  // min is not below 0: nothing
		f.frame();
		EXPECT_EQ(f.changed, 0);
	}
	for (float in : {2.25f, -2.25f}) {
		Field f(in, 3, 1, -99, 99);
		f.frame();
		EXPECT_FLOAT_EQ(f.v, in > 0 ? 2.3f : -2.3f);
		EXPECT_EQ(f.changed, 0);  // rounding alone reports nothing
	}
	Field big(5, 11, 0, -1e9, 1e9);
	big.frame();
	EXPECT_EQ(big.v, 0);
}

TEST(NumberField, ClicksAboveAndBelowTheDigits)
{
	struct Case {
		float mx, my;
		float want;
	} cases[] = {
		{125, 110, 101},   // above digit 2
		{125, 95, 99},     // below it
		{125, 103, 100},   // on the row: focus only
		{110, 110, 210},   // on the edge of cells 0 and 1: both step
		{135, 110, 100},   // past the field
	};
	for (const Case& c : cases) {
		Field f(100, 3, 0, -999, 999);
		f.u.down(c.mx, c.my);
		f.frame();
		EXPECT_EQ(f.v, c.want) << c.mx << "," << c.my;
	}
	// An open popup: no focus and no steps, but queued keys still apply.
	Field f(100, 3, 0, -999, 999);
	f.focus_digit(2);
	f.frame();
	f.u.key('4', 52);
	f.u.down(125, 110);
	mbar.open_menu = mbar_popup_id;
	f.frame();
	EXPECT_EQ(f.v, 104);
	mbar.open_menu = -1;
}

TEST(NumberField, FormsWriteBackAsTheyShould)
{
	Turns u;
	int i = 7;
	double dv = 7;
	u.frame([&] {
		BTN_int_range(100, 100, &i, 3, 0, 5, "");
		BTN_dob_range(100, 200, &dv, 3, 0, 0, 5, "");
	});
	EXPECT_EQ(i, 5);
	EXPECT_EQ(dv, 7);
	float x = 0, y = 300, a = -12.5f, b = 0.5f;
	std::vector<std::string> shown;
	u.frame([&] { enter_lat_lon(&x, &y, &a, &b); });
	EXPECT_EQ(y, 200);
	EXPECT_FLOAT_EQ(a, -12.5f);
	EXPECT_FLOAT_EQ(b, 0.5f);
	a = -0.5f;
	u.frame([&] { enter_lat_lon(&x, &y, &a, &b); });
	EXPECT_FLOAT_EQ(a, -0.5f);
}

TEST(Tab, HitAreaLeansLeft)
{
	Turns u(800, 600);
	int v = 0;
	// Tab (1, 0) is centred on (141, 562).
	u.down(141 + 45, 562);
	u.frame([&] { EXPECT_EQ(BTN_tab(1, 0, &v, 3, "T"), 0); });
	EXPECT_EQ(v, 0);
	u.down(141 - 45, 562);
	u.frame([&] { EXPECT_EQ(BTN_tab(1, 0, &v, 3, "T"), 1); });
	EXPECT_EQ(v, 3);
}

TEST(CharField, KeysAndClicks)
{
	Turns u;
	char text[8] = "AB1";
	auto draw = [&] { BTN_chars(100, 100, text, 3, "Code"); };
	u.down(103, 103);  // grab with hot index 0
	u.frame(draw);
	EXPECT_STREQ(text, "AB1");  // a grabbing click does not step
	u.key(31, 40);  // Down: A -> B
	u.frame(draw);
	EXPECT_STREQ(text, "BB1");
	u.key(29, 39);
	u.key(29, 39);
	u.key(30, 38);  // Up on '1' -> '0'
	u.frame(draw);
	EXPECT_STREQ(text, "BB0");
	u.key('x', 88);  // stored upper-cased at index 2, wraps to 0
	u.key('.', 185);  // ignored, the hot index stays
	u.key('q', 81);
	u.frame(draw);
	EXPECT_STREQ(text, "QBX");
	std::strcpy(text, " -.");
	u.key(28, 37);  // hot 1 -> 0
	u.key(30, 38);  // Up on a blank gives '-'
	u.key(29, 39);
	u.key(31, 40);  // Down on '-' gives the blank
	u.frame(draw);
	EXPECT_STREQ(text, "- .");
}

}  // namespace
