// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Quorvex/Files/FILE_utf.h"
#include "Quorvex/OGL/OGL_font.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/wins.h"
#include "OGL/text_seam.h"
#include "testsupport/qvtest.h"

namespace {

// What OGL_string measures a line with: whole-pixel advances (or the fixed
// advance) of the regular or bold font.
float line_width(const std::string& s, int charset = 0)
{
	TT_font_info* f = TT_get_font(charset >= 1 && charset <= 4 ? 1 : 0);
	float fixed = charset == 2 ? 6 : charset == 3 ? 8 : charset == 4 ? 10 : 0;
	const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
	const unsigned char* end = p + s.size();
	float w = 0;
	while (p < end) {
		float a = f->require_char(UTF8_decode(p, end, &p));
		w += fixed ? fixed : std::trunc(a);
	}
	return w;
}

std::string drop_last_char(const std::string& s)
{
	const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
	return s.substr(0, UTF8_prev(b, b + s.size()) - b);
}

TEST(OglString, EmptyTextCreatesNoFont)
{
	qvt::ChildResult r = qvt::run_in_child([] {
		qvt::TextRecorder rec;
		if (OGL_string(1, 5, 17.5f, "", 40, 0, 0, 1) != 17.5f) _exit(2);
		if (tt_font[0] || tt_font[1] || !rec.lines.empty()) _exit(3);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(OglString, BreaksAndReturnValues)
{
	// The cases below assume these widths of the regular font.
	ASSERT_LT(line_width("Hello "), 40);
	ASSERT_GT(line_width("Hello world"), 40);
	ASSERT_LT(line_width("world"), 40);
	// Wrapped lines are the face's line spacing apart.
	const float P = TT_get_font(0)->line_pitch();
	ASSERT_EQ(P, 12);

	struct Case {
		const char* name;
		std::string text;
		float wrap;
		std::vector<std::string> lines;
		std::vector<float> ys;  // each line's baseline
		float ret;
	} cases[] = {
		{"no wrap", "Hello world", 9999, {"Hello world"}, {100}, 100},
		{"wrap 0", "Hello world", 0, {"Hello world"}, {100}, 100},
		{"wrap 40", "Hello world", 40, {"Hello", "world"}, {100, 100 - P}, 100 - 2 * P},
		// The line ends before the last space seen and keeps the others.
		{"wrap 40, spaces skipped after the break", "Hello    world", 40, {"Hello   ", "world"}, {100, 100 - P}, 100 - 2 * P},
		{"line feed without wrap", "a\nb", 0, {"a", "b"}, {100, 100}, 100},
		{"line feed with wrap", "a\nb", 100, {"a", "b"}, {100, 100 - P}, 100 - 2 * P},
		{"CR LF makes an empty line", "a\r\nb", 100, {"a", "", "b"}, {100, 100 - P, 100 - 2 * P}, 100 - 3 * P},
		{"leading spaces kept first, skipped later", "  a\n  b", 100, {"  a", "b"}, {100, 100 - P}, 100 - 2 * P},
		{"trailing line feed", "a\n", 100, {"a"}, {100}, 100 - P},
		{"spaces to the end after a break", "a\n   ", 100, {"a"}, {100}, 100 - P},
		{"a line feed first", "\nb", 100, {"", "b"}, {100, 100 - P}, 100 - 2 * P},
		{"tab has no width", "a\tb", 9999, {"ab"}, {100}, 100},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		qvt::TextRecorder rec;
		float ret = OGL_string(7, 20, 100, c.text, c.wrap, 0, 0, 0.5f);
		EXPECT_EQ(ret, c.ret);
		std::vector<std::string> lines;
		for (const qvt::DrawnLine& l : rec.lines) {
			lines.push_back(l.text());
			EXPECT_EQ(l.tex_id, 1024);
			EXPECT_EQ(l.colour, 7);
			EXPECT_EQ(l.alpha, 0.5f);
		}
		// Tabs are drawn as nothing: leave them out of the comparison.
		EXPECT_EQ(lines, c.lines);
		ASSERT_EQ(rec.lines.size(), c.ys.size());
		for (size_t i = 0; i < c.ys.size(); ++i) {
			if (rec.lines[i].chars.empty()) continue;
			const qvt::DrawnChar& d = rec.lines[i].chars[0];
			EXPECT_EQ(d.Y, static_cast<int>(std::floor(c.ys[i] + TT_get_font(0)->glyphs[d.code].y_offset)));
			EXPECT_EQ(d.pen_x, 20);  // every line starts at x
		}
		EXPECT_EQ(rec.open_lines, 0);
	}
}

TEST(OglString, WordWiderThanTheWrapIsCut)
{
	const std::string word = "Abcdefghijklmnopqrstuvwxyz";
	qvt::TextRecorder rec;
	float ret = OGL_string(1, 0, 50, word, 20, 0, 0, 1);
	std::string joined;
	for (size_t i = 0; i < rec.lines.size(); ++i) {
		std::string l = rec.lines[i].text();
		joined += l;
		SCOPED_TRACE(l);
		if (i + 1 < rec.lines.size()) {
			// Cut just after the character that made the width reach 20.
			EXPECT_GE(line_width(l), 20);
			EXPECT_LT(line_width(drop_last_char(l)), 20);
		}
	}
	EXPECT_EQ(joined, word);
	EXPECT_GT(rec.lines.size(), 2u);
	EXPECT_EQ(ret, 50 - TT_get_font(0)->line_pitch() * rec.lines.size());
}

TEST(OglString, WindowOffsetIsAddedAndRemoved)
{
	wins.dlg_x = 100;
	wins.dlg_y = 200;
	qvt::TextRecorder rec;
	EXPECT_EQ(OGL_string(1, 5, 30, "a\nb", 100, 0, 0, 1), 30 - 2 * TT_get_font(0)->line_pitch());
	wins.dlg_x = wins.dlg_y = 0;
	ASSERT_EQ(rec.lines.size(), 2u);
	EXPECT_EQ(rec.lines[0].chars[0].pen_x, 105);
}

// Where the drawn pen ends: the last character's pen plus its advance.
float drawn_end(const qvt::DrawnLine& l, int font = 0)
{
	const qvt::DrawnChar& last = l.chars.back();
	return last.pen_x + TT_get_font(font)->glyphs[last.code].advance;
}

TEST(OglString, JustificationByEachLinesOwnWidth)
{
	for (int just : {1, 2}) {
		SCOPED_TRACE(just);
		qvt::TextRecorder rec;
		OGL_string(1, 200, 50, "ab\nabcdef", 100, 0, just, 1);
		ASSERT_EQ(rec.lines.size(), 2u);
		for (const qvt::DrawnLine& l : rec.lines) {
			float w = line_width(l.text());
			EXPECT_FLOAT_EQ(l.chars[0].pen_x, just == 1 ? 200 - w / 2 : 200 - w);
			EXPECT_FLOAT_EQ(drawn_end(l), just == 1 ? 200 + w / 2 : 200);
		}
	}
}

// Every script is drawn exactly as wide as it measures, in both fonts and
// in the narrower Russian faces, so right-justified labels end where they
// were placed and fitted texts stay fitted.
TEST(OglString, DrawnWidthIsTheMeasuredWidth)
{
	const std::string texts[] = {
		"Installationsname: \xC3\x84rger \xC3\x96l \xC3\x9C",                        // German
		"\xC3\x89l\xC3\xA8ve fran\xC3\xA7" "ais, \xC3\xB1o\xC3\xB1o \xC3\xA1\xC3\xAD",  // French, Spanish
		"\xD0\x98\xD0\xBC\xD1\x8F \xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB8:",  // Russian
		"Aviarix 10 \xD0\xB4\xD0\xB5\xD0\xBC\xD0\xBE \xE6\x97\xA5\xE6\x9C\xAC",    // mixed, with the fallback face
	};
	const int saved = mnw.lang;
	for (int lang : {0, 3}) {
		mnw.lang = lang;
		// Fonts made afresh in this language.
		TT_get_font(0);
		TT_get_font(1);
		TT_reset_font(2);
		for (int charset : {0, 1})
			for (const std::string& t : texts)
				for (int just : {0, 1, 2}) {
					SCOPED_TRACE(testing::Message() << "lang " << lang << " charset " << charset << " just " << just
													<< " " << t);
					qvt::TextRecorder rec;
					OGL_string(1, 300, 50, t, 9999, charset, just, 1);
					ASSERT_EQ(rec.lines.size(), 1u);
					const float w = line_width(t, charset);
					const float start = just == 1 ? 300 - w / 2 : just == 2 ? 300 - w : 300;
					EXPECT_FLOAT_EQ(rec.lines[0].chars[0].pen_x, start);
					EXPECT_FLOAT_EQ(drawn_end(rec.lines[0], charset), start + w);
					if (charset == 0) {
						EXPECT_FLOAT_EQ(OGL_measure_string(t), w);
					}
					// Whole-pixel steps: every letter sits as far from the
					// next as its advance says.
					for (const qvt::DrawnChar& c : rec.lines[0].chars)
						EXPECT_EQ(c.pen_x - start, std::floor(c.pen_x - start));
				}
	}
	mnw.lang = saved;
	TT_get_font(0);
	TT_get_font(1);
}

// Fonts made while another language was on are made again for Russian,
// whose faces are narrower: glyphs of the old width would stand apart from
// their advances.
TEST(OglString, FontsFollowTheLanguageTheyAreDrawnIn)
{
	const int saved = mnw.lang;
	mnw.lang = 0;
	const float normal = TT_get_font(0)->require_char(0x416);  // Cyrillic Zhe
	const OGL_char_info before = TT_get_font(0)->glyphs[0x416];
	mnw.lang = 3;
	const float narrow = TT_get_font(0)->require_char(0x416);
	const OGL_char_info after = TT_get_font(0)->glyphs[0x416];
	EXPECT_LT(narrow, normal);
	EXPECT_LT(after.right - after.left, before.right - before.left);
	mnw.lang = 0;
	EXPECT_EQ(TT_get_font(0)->require_char(0x416), normal);
	mnw.lang = saved;
}

// A paragraph wrapped at a width never draws past it: not on its last
// line, which the measuring runs off the end of, and not in Russian.
TEST(OglString, WrappedParagraphsStayWithinTheirWidth)
{
	const std::string paragraphs[] = {
		"The demo is provided as is, without any warranty. Corvanth is not liable for damage.",
		"\xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F "
		"\xD0\xBF\xD1\x80\xD0\xB5\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xB0\xD0\xB2\xD0\xBB\xD1\x8F\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F "
		"\xD0\xBA\xD0\xB0\xD0\xBA \xD0\xB5\xD1\x81\xD1\x82\xD1\x8C, \xD0\xB1\xD0\xB5\xD0\xB7 "
		"\xD0\xBA\xD0\xB0\xD0\xBA\xD0\xB8\xD1\x85-\xD0\xBB\xD0\xB8\xD0\xB1\xD0\xBE "
		"\xD0\xB3\xD0\xB0\xD1\x80\xD0\xB0\xD0\xBD\xD1\x82\xD0\xB8\xD0\xB9.",
	};
	const int saved = mnw.lang;
	for (int lang : {0, 3})
		for (const std::string& text : paragraphs)
			for (float wrap : {110.0f, 130.0f, 150.0f, 200.0f}) {
				SCOPED_TRACE(testing::Message() << "lang " << lang << " wrap " << wrap);
				mnw.lang = lang;
				qvt::TextRecorder rec;
				OGL_string(1, 10, 300, text, wrap, 0, 0, 1);
				ASSERT_GT(rec.lines.size(), 1u);
				for (const qvt::DrawnLine& l : rec.lines) {
					SCOPED_TRACE(l.text());
					// A line that ends in a space may reach past the width
					// only by that space.
					std::string shown = l.text();
					while (!shown.empty() && shown.back() == ' ') shown.pop_back();
					EXPECT_LE(line_width(shown), wrap);
				}
			}
	mnw.lang = saved;
}

TEST(OglString, FixedAdvanceCharsets)
{
	for (int charset : {2, 3, 4}) {
		SCOPED_TRACE(charset);
		qvt::TextRecorder rec;
		OGL_string(1, 10, 50, "Wi W", 9999, charset, 0, 1);
		ASSERT_EQ(rec.lines.size(), 1u);
		float step = charset == 2 ? 6 : charset == 3 ? 8 : 10;
		const auto& ch = rec.lines[0].chars;
		ASSERT_EQ(ch.size(), 4u);  // the space is drawn too
		for (size_t i = 0; i < ch.size(); ++i) EXPECT_EQ(ch[i].pen_x, 10 + step * i);
		EXPECT_EQ(rec.lines[0].tex_id, 1025);
	}
	// Right-justified fixed text measures and draws alike.
	qvt::TextRecorder rec;
	OGL_string(1, 100, 50, "abc", 9999, 4, 2, 1);
	EXPECT_EQ(rec.lines[0].chars[0].pen_x, 70);
}

struct Cell {
	char c;
	float x;
};
std::vector<Cell> cells(const qvt::TextRecorder& rec)
{
	std::vector<Cell> out;
	for (const qvt::DrawnLine& l : rec.lines)
		for (const qvt::DrawnChar& d : l.chars) out.push_back({static_cast<char>(d.code), d.pen_x});
	return out;
}

TEST(OglString, NumberInCells)
{
	struct Case {
		float value;
		int width, decimals;
		std::vector<std::pair<char, float>> want;  // char, offset from X0
	} cases[] = {
		{-12.5f, 4, 1, {{'-', -9}, {'.', 25}, {'0', 0}, {'1', 10}, {'2', 20}, {'5', 30}}},
		{1234567, 7, 0, {{',', 35}, {',', 5}, {'1', 0}, {'2', 10}, {'3', 20}, {'4', 30}, {'5', 40}, {'6', 50}, {'7', 60}}},
		{-0.001f, 3, 1, {{'.', 15}, {'0', 0}, {'0', 10}, {'0', 20}}},  // too small for a minus
		{5, 0, 0, {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.value);
		qvt::TextRecorder rec;
		OGL_number(3, 10.5f, 20.4f, c.value, c.width, c.decimals, 4, 0, 2);
		std::vector<Cell> got = cells(rec);
		ASSERT_EQ(got.size(), c.want.size());
		for (size_t i = 0; i < got.size(); ++i) {
			EXPECT_EQ(got[i].c, c.want[i].first) << i;
			EXPECT_EQ(got[i].x, 11 + c.want[i].second) << i;  // X0 = 10.5 rounded away from zero
		}
		for (const qvt::DrawnLine& l : rec.lines) EXPECT_EQ(l.tex_id, 1025);
	}
	// Other charsets draw flt_to_str's text as one line.
	qvt::TextRecorder rec;
	OGL_number(3, 10, 20, 3.14159f, 5, 2, 0, 1, 0);
	ASSERT_EQ(rec.lines.size(), 1u);
	EXPECT_EQ(rec.lines[0].text(), "003.14");
}

TEST(OglString, Composites)
{
	qvt::TextRecorder rec;
	OGL_gray_string(4, 100, 30, "Gray");
	ASSERT_EQ(rec.lines.size(), 1u);
	EXPECT_FLOAT_EQ(rec.lines[0].chars[0].pen_x, 100 - OGL_measure_string("Gray") / 2);

	rec.lines.clear();
	OGL_boxed_string(100, 30, 60, "Left|Right", "mid", 0, 9);
	ASSERT_EQ(rec.lines.size(), 3u);
	EXPECT_EQ(rec.lines[0].text(), "Left");
	EXPECT_EQ(rec.lines[0].colour, 52);
	EXPECT_FLOAT_EQ(rec.lines[0].chars[0].pen_x, 100 - 30 - 8 - line_width("Left"));
	EXPECT_EQ(rec.lines[1].text(), "Right");
	EXPECT_FLOAT_EQ(rec.lines[1].chars[0].pen_x, 100 + 30 + 8);
	EXPECT_EQ(rec.lines[2].text(), "mid");
	EXPECT_EQ(rec.lines[2].colour, 9);
	EXPECT_FLOAT_EQ(rec.lines[2].chars[0].pen_x, 100 - line_width("mid") / 2);
}

TEST(OglMeasure, MeasureAndFit)
{
	TT_font_info* f = TT_get_font(0);
	const std::string s = "Wa\xC3\xA9z";
	float w0 = f->require_char('W'), w1 = f->require_char('a'), w2 = f->require_char(0xE9), w3 = f->require_char('z');
	EXPECT_FLOAT_EQ(OGL_measure_string(s), w0 + w1 + w2 + w3);
	EXPECT_FLOAT_EQ(OGL_measure_string(std::string("Wa\0zz", 5)), w0 + w1);
	EXPECT_EQ(OGL_measure_string(""), 0);
	// Stray continuation bytes belong to the character before them, walking
	// either way.
	const std::string stray = "a\x80\x80z";
	const unsigned char* sb = reinterpret_cast<const unsigned char*>(stray.data());
	EXPECT_FLOAT_EQ(OGL_measure_string(stray), w1 + w3);
	EXPECT_EQ(OGL_fit_forward(sb, sb + 4, w1) - sb, 3);
	EXPECT_EQ(OGL_fit_reverse(sb, sb + 4, w3) - sb, 3);
	EXPECT_EQ(OGL_fit_reverse(sb, sb + 4, w1 + w3) - sb, 0);

	const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
	const unsigned char* e = b + s.size();
	EXPECT_FLOAT_EQ(OGL_measure_range(b, b + 4), w0 + w1 + w2);
	EXPECT_EQ(OGL_measure_range(b, b), 0);

	struct Fit {
		float width;
		int offset;  // of the pointer returned
	};
	const Fit forward[] = {
		{0, 0},
		{std::nextafter(w0, 0.0f), 0},  // narrower than the first character
		{w0, 1},                        // exactly reached still fits
		{w0 + w1, 2},
		{w0 + w1 + w2, 4},
		{1000, 5},
	};
	const Fit reverse[] = {
		{0, 5},
		{std::nextafter(w3, 0.0f), 5},  // narrower than the last character
		{w3, 4},
		{w3 + w2, 2},
		{w3 + w2 + w1, 1},
		{1000, 0},
	};
	for (const Fit& t : forward) EXPECT_EQ(OGL_fit_forward(b, e, t.width) - b, t.offset) << t.width;
	for (const Fit& t : reverse) EXPECT_EQ(OGL_fit_reverse(b, e, t.width) - b, t.offset) << t.width;
	EXPECT_EQ(OGL_fit_forward(b, b, 100), b);
	EXPECT_EQ(OGL_fit_reverse(b, b, 100), b);
	// A range that ends inside a character fits up to the range's end.
	EXPECT_EQ(OGL_fit_forward(b, b + 3, 1000), b + 3);
}

}  // namespace
