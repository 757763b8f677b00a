// qv-test: runtime qv_objects
#include <gtest/gtest.h>

#include <string>

#include "Quorvex/objects/butn.h"

namespace {

// Tables of inputs pin down two text helpers, one splitting a button label and one reading a
// decimal number. The last bar ends the left part and the last brace starts the help, so
// "a|b|c{h{i" gives "a|b", "c{h" and "i".
TEST(LabelSplit, Parts)
{
	struct Case {
		const char* label;
		const char* left;
		const char* right;
		const char* help;
	} cases[] = {
		{"A | B", "A", "B", ""},
		{"OK{Press to go on.", "OK", "", "Press to go on."},
		{"Plain label", "Plain label", "", ""},
		{"|right only", "", "right only", ""},
		{"a|b|c{h{i", "a|b", "c{h", "i"},
		{"Size  |  MB { help ", "Size ", " MB", "help "},
		{"x{tip|not right", "x{tip", "", "tip|not right"},
		{"", "", "", ""},
		{"|", "", "", ""},
		{" {", "", "", ""},
		{"{", "", "", ""},
	};
	for (const Case& c : cases) {
		std::string l = "stale", r = "stale", h = "stale";
		BTN_expand_label(c.label, &l, &r, &h);
		EXPECT_EQ(l, c.left) << "[" << c.label << "]";
		EXPECT_EQ(r, c.right) << "[" << c.label << "]";
		EXPECT_EQ(h, c.help) << "[" << c.label << "]";
	}
}

// At most nine digits are read, and -1 also means failure. A sign after the first character counts
// as a digit of plus or minus one: "1-2" is 100 - 10 + 2 = 92.
TEST(DecimalText, Values)
{
	struct Case {
		const char* text;
		int want;
	} cases[] = {
		{"", -1}, {"8080", 8080}, {"+12", 12}, {"-5", -5}, {"-1", -1}, {"007", 7}, {"0", 0},
		{"123456789", 123456789}, {"1234567890", -1}, {"-123456789", -123456789}, {"+", -1}, {"-", -1},
		{" 12", -1}, {"12 ", -1}, {"1a", -1}, {"x", -1}, {"1-2", 92}, {"12+", 121}, {"--1", 9},
		{"999999999", 999999999},
	};
	for (const Case& c : cases) EXPECT_EQ(str_to_int(c.text), c.want) << "[" << c.text << "]";
}

}  // namespace
