// qv-test: ui qv_objects
#include <gtest/gtest.h>

#include <string>

#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_edit.h"

namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes), "b"
const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";

int next_pos(const std::string& s, int pos) { return BTN_utf8_next_pos(s.data(), s.data() + s.size(), pos); }
int prev_pos(const std::string& s, int pos) { return BTN_utf8_prev_pos(s.data(), s.data() + s.size(), pos); }

TEST(Utf8Steps, ValidText)
{
	// Offsets of the characters: 0 a, 1 é, 3 €, 6 emoji, 10 b, 11 end.
	struct Case {
		int pos, next, prev;
	} cases[] = {
		{0, 1, -1}, {1, 3, 0}, {2, 3, 0}, {3, 6, 1}, {4, 6, 1}, {5, 6, 1},
		{6, 10, 3}, {9, 10, 3}, {10, 11, 6}, {11, 12, 10}, {15, 16, 10},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(next_pos(mixed, c.pos), c.next) << c.pos;
		EXPECT_EQ(prev_pos(mixed, c.pos), c.prev) << c.pos;
	}
	const char* b = mixed.data();
	EXPECT_EQ(BTN_utf8_next(b, b + mixed.size(), b + 4), b + 6);  // inside the 3-byte character
	EXPECT_EQ(next_pos("", 0), 1);
	EXPECT_EQ(prev_pos("", 0), -1);
}

TEST(Utf8Steps, MalformedTextStaysInBounds)
{
	// Each text is copied into an exact-size heap block so that ASan sees any
	// read outside it.
	const std::string texts[] = {
		"\x80\x80\x80",          // continuation bytes only
		"\xE2\x82",              // a 3-byte lead cut short
		"a\xF0",                 // a lead at the very end
		"\xBF" "a\x80\x80\x80\x80\x80",  // too many continuations
		"\xFF\xFE",
	};
	for (const std::string& t : texts) {
		size_t n = t.size();
		char* buf = new char[n];
		std::copy(t.begin(), t.end(), buf);
		std::string view(buf, n);
		for (int pos = 0; pos <= static_cast<int>(n); ++pos) {
			int nx = BTN_utf8_next_pos(buf, buf + n, pos);
			int pv = BTN_utf8_prev_pos(buf, buf + n, pos);
			EXPECT_GT(nx, pos);
			EXPECT_LE(nx, static_cast<int>(n) + 1);
			EXPECT_LT(pv, pos);
			EXPECT_GE(pv, -1);
			const char* p = BTN_utf8_next(buf, buf + n, buf + pos);
			EXPECT_TRUE(p >= buf && p <= buf + n);
		}
		delete[] buf;
	}
}

TEST(WordBreak, SkipsBlanksThenAWord)
{
	struct Case {
		const char* text;
		int want;
	} cases[] = {
		{"", 0}, {"    ", 4}, {"   word more", 7}, {"word", 4}, {" \t\nx y", 4}, {"\xC3\xA9t\xC3\xA9 x", 5},
	};
	for (const Case& c : cases) {
		std::string s = c.text;
		const char* b = s.data();
		EXPECT_EQ(BTN_word_break(b, b + s.size()) - b, c.want) << c.text;
	}
}

TEST(Utf8Text, EncodeAndCutOnABoundary)
{
	struct Case {
		int cp;
		const char* bytes;
	} cases[] = {
		{'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
	};
	for (const Case& c : cases) {
		std::string s;
		EXPECT_EQ(BTN_utf8_encode(c.cp, s), static_cast<int>(std::string(c.bytes).size()));
		EXPECT_EQ(s, c.bytes);
	}
	std::string s;
	EXPECT_EQ(BTN_utf8_encode(0x110000, s), 0);
	EXPECT_EQ(BTN_utf8_encode(-1, s), 0);
	EXPECT_TRUE(s.empty());
	// Cutting "a é € 😀 b" at each length keeps whole characters only.
	const int want[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
	for (int n = 0; n <= 12; ++n) EXPECT_EQ(BTN_utf8_cut(mixed, n), static_cast<size_t>(want[n])) << n;
}

TEST(LabelBreak, NearestBreakToTheMiddle)
{
	struct Case {
		const char* text;
		int side;
		const char* first;
		const char* second;  // nullptr: one line
	} cases[] = {
		// Blanks at 7, 10 and 15 of 22 characters: the one at 10 wins.
		{"Install my demo files!", 0, "Install my", "demo files!"},
		{"-Install my demo files!", 0, "Install my demo files!", nullptr},
		{"Install my demo files!", 1, "Install my demo files!", nullptr},
		{"Install my demo files!", 2, "Install my", "demo files!"},
		{"Short label", 0, "Short label", nullptr},
		{"twelve chars", 0, "twelve chars", nullptr},
		{"Drop-down-list", 2, "Drop-", "down-list"},          // '-' stays on line one
		{"folder/sub/path", 0, "folder/", "sub/path"},
		{"Nobreakinghere", 0, "Nobreakinghere", nullptr},
		{"Endsinablank ", 0, "Endsinablank ", nullptr},        // a break must leave two lines
	};
	for (const Case& c : cases) {
		std::string a, b;
		bool two = BTN_label_break(c.text, c.side, &a, &b);
		EXPECT_EQ(two, c.second != nullptr) << c.text;
		EXPECT_EQ(a, c.first) << c.text;
		if (c.second) {
			EXPECT_EQ(b, c.second) << c.text;
		}
	}
}

TEST(DropDownItems, SplitAtTheSeparator)
{
	EXPECT_EQ(BTN_split_items("", ';'), std::vector<std::string>{""});
	EXPECT_EQ(BTN_split_items("A;B;C", ';'), (std::vector<std::string>{"A", "B", "C"}));
	EXPECT_EQ(BTN_split_items("A;;C;", ';'), (std::vector<std::string>{"A", "", "C", ""}));
}

}  // namespace
