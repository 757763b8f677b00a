// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_edit.h"

namespace {

bool cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A host whose characters (UTF-8) are all 10 pixels wide, with lines 10
// pixels high. The logical rectangle's top is at 0; the visible one is large
// enough for everything unless a test narrows it.
class Host : public OGLE {
public:
	std::string text;
	float width = 1000, height = 0;
	float visible[4] = {0, -1000, 1000, 0};
	std::vector<std::string> drawn;
	std::vector<std::vector<float>> rects;
	int scrolls = 0;

	Host(const std::string& t, float w) : text(t), width(w) { Repaginate(); }

	int chars(const char* b, const char* e)
	{
		int n = 0;
		for (; b < e; ++b) n += !cont(*b);
		return n;
	}

	void GetVisibleBounds(float r[4]) override { std::copy(visible, visible + 4, r); }
	void GetLogicalBounds(float r[4]) override
	{
		r[0] = 0;
		r[1] = -height;
		r[2] = width;
		r[3] = 0;
	}
	void SetLogicalHeight(float h) override { height = h; }
	void ScrollTo(float o[2]) override
	{
		++scrolls;
		float w = visible[2] - visible[0], h = visible[3] - visible[1];
		visible[0] = o[0];
		visible[1] = -height + o[1];
		visible[2] = visible[0] + w;
		visible[3] = visible[1] + h;
	}
	void GetText(const char** b, const char** e) override
	{
		*b = text.data();
		*e = text.data() + text.size();
	}
	void ReplaceText(int s, int e, const char* nb, const char* ne) override
	{
		text.replace(s, e - s, nb ? std::string(nb, ne) : std::string());
	}
	float GetLineHeight() override { return 10; }
	float MeasureString(const char* b, const char* e) override { return 10.0f * chars(b, e); }
	int FitStringFwd(const char* b, const char* e, float w) override
	{
		const char* p = b;
		float t = 0;
		while (p < e) {
			t += 10;
			if (t > w) break;
			p = MBCS_Next(p);
		}
		return static_cast<int>(p - b);
	}
	int FitStringRev(const char*, const char*, float) override { return 0; }
	void DrawString(const char* b, const char* e, float x, float y) override
	{
		drawn.push_back(std::string(b, e) + "@" + std::to_string(int(x)) + "," + std::to_string(int(y)));
	}
	void DrawSelection(float r[4]) override { rects.push_back({r[0], r[1], r[2], r[3]}); }
	const char* WordBreak(const char* b, const char* e) override
	{
		while (b < e && space(*b)) ++b;
		while (b < e && !space(*b)) ++b;
		return b;
	}
	const char* MBCS_Next(const char* p) override
	{
		const char* end = text.data() + text.size();
		if (p < end) ++p;
		while (p < end && cont(*p)) ++p;
		return p;
	}
	int MBCS_NextPos(int o) override { return static_cast<int>(MBCS_Next(text.data() + o) - text.data()); }
	int MBCS_PrevPos(int o) override
	{
		if (o <= 0) return -1;
		--o;
		while (o > 0 && cont(text[o])) --o;
		return o;
	}

	OGLE_Rec* rec() { return rec_; }
	std::vector<int> lines() { return rec_->line_starts; }
};

struct Expect {
	std::string text;
	int start, end, caret;
};

void key(Host& h, int k, int shift = 0) { h.Key(static_cast<char>(k), shift); }
enum { BS = 8, LEFT = 28, RIGHT = 29, UP = 30, DOWN = 31 };

// Lines are 10 high from y = 0 down: line i spans -10(i+1) .. -10i.
float line_y(int i) { return -10.0f * i - 5; }

TEST(OgleEngine, NewEngine)
{
	Host h("", 100);
	OGLE_Rec* r = h.rec();
	EXPECT_EQ(r->sel_start, 0);
	EXPECT_EQ(r->sel_end, 0);
	EXPECT_EQ(r->caret_at_end, 1);
	EXPECT_EQ(r->desired_x, -1);
	EXPECT_EQ(h.lines(), std::vector<int>{0});
	EXPECT_EQ(h.height, 10);
	EXPECT_EQ(OGLE_GetRef(r), &h);
}

TEST(OgleEngine, EditingCases)
{
	struct Case {
		const char* name;
		std::string text;
		float width;
		std::function<void(Host&)> run;
		Expect want;
	} cases[] = {
		{"backspace at 0 keeps all, caret flag back to 1", "ab", 100,
			[](Host& h) {
				h.SetSelection(1, 1);
				key(h, LEFT, 1);  // 0..1 with the start moving
				key(h, LEFT);     // collapse to 0, flag still 0
				ASSERT_EQ(h.rec()->caret_at_end, 0);
				key(h, BS);
			},
			{"ab", 0, 0, 1}},
		{"backspace over a two-byte character", "a\xC3\xA9", 100,
			[](Host& h) {
				h.SetSelection(3, 3);
				key(h, BS);
			},
			{"a", 1, 1, 1}},
		{"backspace deletes a selection", "hello", 100,
			[](Host& h) {
				h.SetSelection(1, 4);
				key(h, BS);
			},
			{"ho", 1, 1, 1}},
		{"left at 0", "abc", 100, [](Host& h) { key(h, LEFT); }, {"abc", 0, 0, 1}},
		{"right at the end", "abc", 100,
			[](Host& h) {
				h.SetSelection(3, 3);
				key(h, RIGHT);
			},
			{"abc", 3, 3, 1}},
		{"right over a two-byte character", "\xC3\xA9z", 100, [](Host& h) { key(h, RIGHT); }, {"\xC3\xA9z", 2, 2, 1}},
		{"left collapses a selection to its start", "hello", 100,
			[](Host& h) {
				h.SetSelection(1, 4);
				key(h, LEFT);
			},
			{"hello", 1, 1, 1}},
		{"up in one line goes to 0", "hello", 100,
			[](Host& h) {
				h.SetSelection(2, 2);
				key(h, UP);
			},
			{"hello", 0, 0, 1}},
		{"down in one line goes to the end", "hello", 100,
			[](Host& h) {
				h.SetSelection(2, 2);
				key(h, DOWN);
			},
			{"hello", 5, 5, 1}},
		// The end that stays put moves, and normalising swaps the ends.
		{"shift down selects to the end", "hello", 100,
			[](Host& h) {
				h.SetSelection(2, 2);
				key(h, DOWN, 1);
			},
			{"hello", 2, 5, 0}},
		{"shift right twice from 3", "hello", 100,
			[](Host& h) {
				h.SetSelection(3, 3);
				key(h, RIGHT, 1);
				key(h, RIGHT, 1);
			},
			{"hello", 3, 5, 1}},
		{"shift left from 3", "hello", 100,
			[](Host& h) {
				h.SetSelection(3, 3);
				key(h, LEFT, 1);
			},
			{"hello", 2, 3, 0}},
		{"typing over a selection", "hello", 100,
			[](Host& h) {
				h.SetSelection(1, 4);
				key(h, 'X');
			},
			{"hXo", 2, 2, 1}},
		{"typing a control byte and a high byte", "", 100,
			[](Host& h) {
				key(h, 9);
				key(h, 0xE9);
			},
			{"\t\xE9", 2, 2, 1}},
		{"typing a two-byte character", "ab", 100,
			[](Host& h) {
				h.SetSelection(1, 1);
				char e[] = "\xC3\xA9";
				h.Key_MBCS(2, e, 0);
			},
			{"a\xC3\xA9" "b", 3, 3, 1}},
		{"click past the last character of the last line", "ab cd", 30,
			[](Host& h) { h.Click(500, line_y(1), 0); }, {"ab cd", 5, 5, 1}},
		// Above the first line or below the last, the point is taken on that
		// line, at its x.
		{"click below the last line", "ab cd", 30, [](Host& h) { h.Click(15, line_y(7), 0); }, {"ab cd", 4, 4, 1}},
		{"click above the first line", "ab cd", 30, [](Host& h) { h.Click(15, 3, 0); }, {"ab cd", 1, 1, 1}},
		{"click above a line, right of its end", "abc", 100, [](Host& h) { h.Click(80, 30, 0); }, {"abc", 3, 3, 1}},
		{"drag below the last line", "ab cd", 30,
			[](Host& h) {
				h.Click(15, line_y(0), 0);
				h.Drag(5, line_y(9));
			},
			{"ab cd", 1, 3, 1}},
		{"click inside a line goes before the character past the point", "ab cd", 30,
			[](Host& h) { h.Click(15, line_y(1), 0); }, {"ab cd", 4, 4, 1}},
		{"click left of the text clamps to the line start", "ab cd", 30,
			[](Host& h) { h.Click(-50, line_y(1), 0); }, {"ab cd", 3, 3, 1}},
		{"drag back from 5 to 2", "abcdefgh", 100,
			[](Host& h) {
				h.Click(50, line_y(0), 0);
				h.Drag(20, line_y(0));
			},
			{"abcdefgh", 2, 5, 0}},
		{"extend-click before the start", "abcdefgh", 100,
			[](Host& h) {
				h.Click(50, line_y(0), 0);
				h.Click(20, line_y(0), 1);
			},
			{"abcdefgh", 2, 5, 0}},
		{"up and down keep the column", "abcdef\nabcdef\nabcdef", 100,
			[](Host& h) {
				h.SetSelection(2, 2);
				key(h, DOWN);
				key(h, DOWN);
				ASSERT_EQ(h.rec()->desired_x, 20);
				key(h, UP);
			},
			{"abcdef\nabcdef\nabcdef", 9, 9, 1}},
		{"host edit before the selection shifts it", "hello world", 1000,
			[](Host& h) {
				h.SetSelection(6, 11);
				h.DoReplaceText(0, 5, "hi", "hi" + 2);
			},
			{"hi world", 3, 8, 1}},
		{"host edit over the selection start", "hello world", 1000,
			[](Host& h) {
				h.SetSelection(3, 4);
				h.DoReplaceText(2, 8, nullptr, nullptr);
			},
			{"herld", 2, 2, 1}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Host h(c.text, c.width);
		c.run(h);
		OGLE_Rec* r = h.rec();
		EXPECT_EQ(h.text, c.want.text);
		EXPECT_EQ(r->sel_start, c.want.start);
		EXPECT_EQ(r->sel_end, c.want.end);
		EXPECT_EQ(r->caret_at_end, c.want.caret);
	}
}

TEST(OgleEngine, Layout)
{
	struct Case {
		std::string text;
		float width;
		std::vector<int> starts;
	} cases[] = {
		{"", 40, {0}},
		{"aa bb cc", 40, {0, 3, 6}},         // each line but the last ends with its space
		{"aa bb cc", 50, {0, 6}},            // exactly the width still fits
		{"aa    bb", 40, {0, 6}},            // the space run stays before the break
		{"aa   \nbb", 40, {0, 6}},           // and stays on the line its line feed ends
		{"a\r\nb", 100, {0, 2, 3}},          // CR and LF each end a line
		{"abcdefg", 30, {0, 1, 2, 3, 4}},  // a word wider than the line, cut per character
		{"\xC3\xA9\xC3\xA9\xC3\xA9", 15, {0, 2, 4}},  // never inside a character
		{"  abcd", 30, {0, 2, 3}},            // leading spaces keep their own line
		{"ab  ", 20, {0}},                   // trailing spaces never wrap
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.text));
		Host h(c.text, c.width);
		EXPECT_EQ(h.lines(), c.starts);
		EXPECT_EQ(h.height, 10.0f * c.starts.size());
	}
}

TEST(OgleEngine, SelectionToAWrappedLinesEdge)
{
	// Lines "aa ", "bb ", "cc", 40 wide.
	struct Case {
		int start, end;
		std::vector<std::vector<float>> rects;
	} cases[] = {
		{1, 3, {{10, -10, 40, 0}}},                  // began inside: to the right edge
		{0, 3, {{0, -10, 30, 0}}},                   // began at the line start: to the text's end
		{1, 6, {{10, -10, 40, 0}, {0, -20, 30, -10}}},
		{1, 7, {{10, -10, 40, 0}, {0, -20, 40, -10}, {0, -30, 10, -20}}},
		{4, 4, {{10, -20, 10, -10}}},                // a caret
		{3, 3, {{0, -20, 0, -10}}},                  // at a line boundary: on the later line
		{8, 8, {{20, -30, 20, -20}}},                // at the end of the last line
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
		Host h("aa bb cc", 40);
		h.SetSelection(c.start, c.end);
		h.Draw(1);
		EXPECT_EQ(h.rects, c.rects);
		EXPECT_EQ(h.drawn, (std::vector<std::string>{"aa @0,-10", "bb @0,-20", "cc@0,-30"}));
	}
}

TEST(OgleEngine, DrawsOnlyVisibleLinesAndScrollsToTheCaret)
{
	Host h("aa bb cc dd ee", 40);  // five lines
	ASSERT_EQ(h.lines().size(), 5u);
	float v[4] = {0, -35, 40, -15};  // lines 1 to 3 in part
	std::copy(v, v + 4, h.visible);
	h.Draw(0);
	EXPECT_EQ(h.drawn, (std::vector<std::string>{"bb @0,-20", "cc @0,-30", "dd @0,-40"}));

	// A caret at the end lies below the view: the view's bottom comes to
	// the top of the caret's line (the reference point of a moving end),
	// with no margin.
	h.SetSelection(14, 14);
	h.RevealSelection();
	EXPECT_EQ(h.scrolls, 1);
	EXPECT_FLOAT_EQ(h.visible[1], -40);
	// Already in view: no scrolling.
	h.RevealSelection();
	EXPECT_EQ(h.scrolls, 1);
	// Back at the top.
	key(h, UP);
	key(h, UP);
	key(h, UP);
	key(h, UP);
	EXPECT_FLOAT_EQ(h.visible[3], 0);
}

}  // namespace
