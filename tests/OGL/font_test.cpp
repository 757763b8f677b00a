// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Quorvex/OGL/OGL_font.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "OGL/text_seam.h"
#include "Quorvex/objects/alrt.h"
#include "testsupport/qvtest.h"

namespace {

// A font of its own, loaded as the string routines load theirs, in the
// language given.
std::unique_ptr<TT_font_info> make_font(int index, int lang = 0)
{
	// The language is a global, so it is changed only while the faces are loaded and then put
	// back. Code that later makes glyphs for another language has to set it again, as the Russian
	// test does.
	int saved = mnw.lang;
	mnw.lang = lang;
	// This number comes back from the recorder: font 1 shows up in rec.uploads as 1025.
	auto f = std::make_unique<TT_font_info>(1024 + index);
	f->clear(tt_names[index], tt_sizes[index]);
	// The extra names end at the first empty one. Their faces go behind the primary face, which
	// makes them the fallbacks.
	for (int n = 0; !tt_more_names[n].empty(); ++n) f->add_face(tt_more_names[n], tt_sizes[index]);
	mnw.lang = saved;
	return f;
}

// n & (n - 1) clears the lowest set bit: 16 & 15 is 0, but 24 & 23 is 16. Zero would pass that
// test and is ruled out first.
bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Looks a glyph up without creating it. If it is absent the test fails but goes on with a blank
// record, which is static because a reference to it is returned.
const OGL_char_info& record(TT_font_info& f, unsigned code)
{
	auto it = f.glyphs.find(code);
	EXPECT_NE(it, f.glyphs.end()) << code;
	static OGL_char_info none{};
	return it == f.glyphs.end() ? none : it->second;
}

TEST(FontAtlas, FirstGlyphAllocatesThePowerOfTwoItNeeds)
{
	qvt::TextRecorder rec;
	auto f = make_font(0);
	// The row counter is shared by every font, so the tests look at how far it moves and not at
	// its value.
	float before = g_font_tex_mem.value;
	EXPECT_EQ(f->rows, 0);
	float adv = f->require_char('W');
	EXPECT_GT(adv, 5);
	const OGL_char_info& ci = record(*f, 'W');
	int h = ci.bottom - ci.top;
	ASSERT_GT(h, 4);
	EXPECT_TRUE(power_of_two(f->rows));
	EXPECT_GE(f->rows, h);
	// Together with the line above this pins the smallest power of two: for a height of 12, 16
	// passes, while 32 fails because its half, 16, is not below 12.
	EXPECT_LT(f->rows / 2, h);
	EXPECT_EQ(g_font_tex_mem.value - before, f->rows);
	EXPECT_EQ(ci.left, 0);
	EXPECT_EQ(ci.top, 0);
	EXPECT_EQ(f->dirty, 1);
	EXPECT_EQ(f->shelf_x, ci.right);
	// Ink arrived, through the coverage curve.
	int ink = 0;
	for (int y = ci.top; y < ci.bottom; ++y)
		for (int x = ci.left; x < ci.right; ++x) ink += f->atlas[y * TT_ATLAS_WIDTH + x] != 0;
	EXPECT_GT(ink, 10);

	// A reset gives the rows back.
	f->clear(tt_names[0], tt_sizes[0]);
	// Rows count in the global until clear gives them back, which is why the other tests that fill
	// an atlas also end with clear.
	EXPECT_EQ(g_font_tex_mem.value, before);
	EXPECT_EQ(f->rows, 0);
	EXPECT_TRUE(f->glyphs.empty());
}

TEST(FontAtlas, ShelvesWrapAndGrowthKeepsOldRows)
{
	auto f = make_font(0);
	float before = g_font_tex_mem.value;
	std::vector<unsigned char> a(600 * 10), b(600 * 8, 255);
	// Every seventh byte is 0, and 600 is no multiple of 7, so the pattern shifts from row to row
	// and a misplaced row shows. The coverage curve leaves 0 and 255 as they are.
	for (size_t i = 0; i < a.size(); ++i) a[i] = (i % 7) ? 255 : 0;
	f->store_glyph(1000, a.data(), 600, 10, 600, 0, 0, 1);
	EXPECT_EQ(f->rows, 16);
	// A copy, not a pointer, since growing the atlas may move it.
	std::vector<unsigned char> first(f->atlas, f->atlas + 16 * TT_ATLAS_WIDTH);
	// 600 more columns do not fit beside it: a new shelf below the first.
	const OGL_char_info& ci = f->store_glyph(1001, b.data(), 600, 8, 600, 0, 0, 1);
	EXPECT_EQ(ci.left, 0);
	EXPECT_EQ(ci.top, 10);
	// The new shelf starts right under the 10 rows of the first glyph, not at the end of the 16
	// allocated ones. 10 + 8 = 18 rows no longer fit in 16.
	EXPECT_EQ(ci.bottom, 18);
	// 16 + 8 rows needed: the next power of two.
	EXPECT_EQ(f->rows, 32);
	// The counter holds the new total of 32 and not 16 + 32, so the old rows were given back or
	// only the difference was added.
	EXPECT_EQ(g_font_tex_mem.value - before, 32);
	for (int y = 0; y < 10; ++y)
		ASSERT_EQ(0, memcmp(f->atlas + y * TT_ATLAS_WIDTH, first.data() + y * TT_ATLAS_WIDTH, TT_ATLAS_WIDTH)) << y;
	// Rows 18 to 31 hold no glyph yet and must be zero, or stray memory would be uploaded as ink.
	for (int y = 18; y < 32; ++y)
		for (int x = 0; x < TT_ATLAS_WIDTH; ++x) ASSERT_EQ(f->atlas[y * TT_ATLAS_WIDTH + x], 0);
	f->clear(tt_names[0], tt_sizes[0]);
}

TEST(FontAtlas, PitchIsFollowedWhicheverWayRowsRun)
{
	auto f = make_font(0);
	// 3 wide, 2 rows: top row 255 0 255, bottom row 0 255 0.
	const unsigned char padded[] = {255, 0, 255, 9, 9, 0, 255, 0, 9, 9};  // pitch 5
	// With a negative pitch the bottom row comes first in memory, so the top row starts at byte 4.
	// The 9s are padding in both arrays and must never reach the atlas.
	const unsigned char bottom_up[] = {0, 255, 0, 9, 255, 0, 255, 9};      // pitch -4
	// p is still read after the second store, so adding a glyph must not move the records already
	// there.
	const OGL_char_info& p = f->store_glyph(1, padded, 3, 2, 5, 0, 0, 1);
	const OGL_char_info& q = f->store_glyph(2, bottom_up, 3, 2, -4, 0, 0, 1);
	const unsigned char want[2][3] = {{255, 0, 255}, {0, 255, 0}};
	for (const OGL_char_info* ci : {&p, &q})
		for (int y = 0; y < 2; ++y)
			for (int x = 0; x < 3; ++x)
				EXPECT_EQ(f->atlas[(ci->top + y) * TT_ATLAS_WIDTH + ci->left + x], want[y][x]) << ci->left << " " << y;
	EXPECT_EQ(q.left, 3);  // glyphs touch
	f->clear(tt_names[0], tt_sizes[0]);
}

TEST(FontAtlas, GlyphsThatCannotFitAreMissing)
{
	auto f = make_font(0);
	// One column more than the 1024 of an atlas row. No shelf could ever take it, so it is refused
	// before any rows are allocated.
	std::vector<unsigned char> wide(1025 * 2, 255);
	EXPECT_EQ(f->store_glyph(5, wide.data(), 1025, 2, 1025, 0, 0, 7).missing, TT_MISSING_TOO_BIG);
	EXPECT_EQ(f->rows, 0);
	std::vector<unsigned char> tall(1000 * 9000, 255);
	EXPECT_EQ(f->store_glyph(6, tall.data(), 1000, 9000, 1000, 0, 0, 7).missing, 0);
	// 9000 rows round up to 16384, which is the limit.
	EXPECT_EQ(f->rows, TT_ATLAS_MAX_ROWS);
	// A second one would need 32768 rows: refused, and the shelf is untouched.
	int sx = f->shelf_x, sy = f->shelf_y, sh = f->shelf_height;
	// Only 24 columns are left beside the first glyph, so this one needs a new shelf, and 9000 +
	// 9000 = 18000 rows would round up to 32768.
	const OGL_char_info& ci = f->store_glyph(7, tall.data(), 1000, 9000, 1000, 0, 0, 7);
	EXPECT_EQ(ci.missing, TT_MISSING_TOO_BIG);
	// An advance of 7 was passed in, but a missing glyph keeps 0, so draw_char moves the pen
	// nowhere.
	EXPECT_EQ(ci.advance, 0);
	EXPECT_EQ(f->rows, TT_ATLAS_MAX_ROWS);
	EXPECT_EQ(f->shelf_x, sx);
	EXPECT_EQ(f->shelf_y, sy);
	EXPECT_EQ(f->shelf_height, sh);
	EXPECT_EQ(f->draw_char(7, 0, 0), 0);
	f->clear(tt_names[0], tt_sizes[0]);
}

TEST(FontAtlas, MissingTabAndFallbackCharacters)
{
	qvt::TextRecorder rec;
	auto f = make_font(0);
	// Plane 16's last private-use point: no face has it.
	const unsigned none = 0x10FFFD;
	EXPECT_EQ(f->require_char(none), 0);
	// The second request must be answered from the stored record: the recorder below sees a single
	// consultation of the faces.
	EXPECT_EQ(f->require_char(none), 0);
	EXPECT_EQ(rec.consults, std::vector<unsigned>{none});
	EXPECT_EQ(record(*f, none).missing, TT_MISSING_NO_FACE);
	EXPECT_EQ(record(*f, none).right, 0);
	EXPECT_EQ(f->draw_char(none, 5, 5), 0);

	// A tab has no record and no width.
	EXPECT_EQ(f->require_char(9), 0);
	// Unlike a missing character, which does get a record, a tab leaves the table untouched.
	EXPECT_EQ(f->glyphs.count(9), 0u);
	EXPECT_EQ(f->draw_char(9, 5, 5), 0);

	// The Japanese language name: only the fallback face has it.
	ASSERT_EQ(f->faces.size(), 2u);
	for (unsigned code : {0x65E5u, 0x672Cu, 0x8A9Eu}) {
		// FreeType returns index 0 for a character that a face does not have.
		EXPECT_EQ(FT_Get_Char_Index(f->faces[0]->face, code), 0u);
		EXPECT_NE(FT_Get_Char_Index(f->faces[1]->face, code), 0u);
		EXPECT_GT(f->require_char(code), 5) << code;
		const OGL_char_info& ci = record(*f, code);
		EXPECT_EQ(ci.missing, 0);
		EXPECT_GT(ci.right - ci.left, 5);
	}
	// The baht sign, which both faces have, comes from the primary face.
	ASSERT_NE(FT_Get_Char_Index(f->faces[1]->face, 0xE3F), 0u);
	auto primary_only = make_font(0);
	// With one face removed from each copy, the advance shows which face a glyph came from.
	primary_only->faces.pop_back();
	auto fallback_only = make_font(0);
	fallback_only->faces.erase(fallback_only->faces.begin());
	// The final comparison means something only if the two faces differ in width for this
	// character, so that is required first.
	ASSERT_NE(primary_only->require_char(0xE3F), fallback_only->require_char(0xE3F));
	EXPECT_EQ(f->require_char(0xE3F), primary_only->require_char(0xE3F));
	fallback_only->clear(tt_names[0], tt_sizes[0]);
	f->clear(tt_names[0], tt_sizes[0]);
	primary_only->clear(tt_names[0], tt_sizes[0]);
}

TEST(FontAtlas, RussianGlyphsAreNarrower)
{
	auto normal = make_font(0, 0);
	auto russian = make_font(0, 3);
	int saved = mnw.lang;
	for (unsigned code : {unsigned('A'), unsigned('m'), 0x416u, 0x44Bu}) {
		// Each request is made under the language its font was loaded in, as mnw.lang is global
		// and both fonts are used in turn.
		mnw.lang = 0;
		float a = normal->require_char(code);
		mnw.lang = 3;
		// An advance of 13 narrows to 11.7 and rounds to 12, within the half pixel allowed below.
		// The extra 1/64 is one unit of FreeType's 26.6 fixed point.
		float b = russian->require_char(code);
		// Whole pixels, the narrowed advance rounded.
		EXPECT_NEAR(b, a * 0.9f, 0.5f + 1.0f / 64) << code;
		EXPECT_EQ(b, std::round(b)) << code;
		const OGL_char_info& n = record(*normal, code);
		const OGL_char_info& r = record(*russian, code);
		EXPECT_LT(r.right - r.left, n.right - n.left) << code;
		// The narrowing is horizontal only, so the baseline offset must not change.
		EXPECT_EQ(r.y_offset, n.y_offset) << code;
	}
	mnw.lang = saved;
	normal->clear(tt_names[0], tt_sizes[0]);
	russian->clear(tt_names[0], tt_sizes[0]);
}

TEST(FontAtlas, CoverageCurve)
{
	EXPECT_EQ(TT_coverage(0), 0);
	EXPECT_EQ(TT_coverage(1), 3);
	EXPECT_EQ(TT_coverage(64), 84);
	EXPECT_EQ(TT_coverage(128), 146);
	EXPECT_EQ(TT_coverage(255), 255);
	// The curve lifts partial coverage, 64 to 84 for example, but must never fall, or a pixel with
	// more ink would come out fainter.
	for (int c = 1; c < 256; ++c) EXPECT_GE(TT_coverage(c), TT_coverage(c - 1));
}

TEST(FontAtlas, UploadsOnlyAfterNewGlyphsAndDrawsOnWholePixels)
{
	qvt::TextRecorder rec;
	auto f = make_font(1);
	f->require_char('x');
	f->sync_tex();
	f->sync_tex();
	f->require_char('x');
	f->sync_tex();
	// Three syncs give one upload: the second finds nothing new, and asking again for a known
	// glyph does not mark the atlas dirty.
	EXPECT_EQ(rec.uploads, std::vector<int>{1025});
	f->require_char('y');
	f->sync_tex();
	EXPECT_EQ(rec.uploads, (std::vector<int>{1025, 1025}));

	const OGL_char_info& ci = record(*f, 'y');
	rec.begin_line(*f, 0, 1);
	// The offset is added before rounding down: with an x_offset of 1, 10.6 becomes 11.6 and is
	// drawn at 11. The returned advance is the record's own.
	float adv = f->draw_char('y', 10.6f, 20.2f);
	EXPECT_EQ(adv, ci.advance);
	ASSERT_EQ(rec.lines.back().chars.size(), 1u);
	const qvt::DrawnChar& d = rec.lines.back().chars[0];
	EXPECT_EQ(d.X, static_cast<int>(std::floor(10.6f + ci.x_offset)));
	EXPECT_EQ(d.Y, static_cast<int>(std::floor(20.2f + ci.y_offset)));
	EXPECT_LT(ci.y_offset, 0);  // 'y' descends
	f->clear(tt_names[1], tt_sizes[1]);
}

TEST(FontAtlas, BlanksAloneUploadNothing)
{
	// A font whose first text is only blanks has an atlas of no rows yet:
	// nothing goes to the texture (an image 1024 x 0 would be refused),
	// and the first real glyph then uploads as usual.
	qvt::TextRecorder rec;
	auto f = make_font(0);
	// Spaces, including the ideographic one at 0x3000, have no ink and so claim no rows.
	for (unsigned c : {32u, 32u, 0x3000u}) f->require_char(c);
	f->sync_tex();
	EXPECT_TRUE(rec.uploads.empty());
	EXPECT_EQ(f->rows, 0);
	f->require_char('x');
	f->sync_tex();
	ASSERT_EQ(rec.upload_rows.size(), 1u);
	EXPECT_GT(rec.upload_rows[0], 0);
	f->clear(tt_names[0], tt_sizes[0]);
}

TEST(FontAtlas, UnusableFaceFilesAreFatal)
{
	qvt::TempDir dir;
	// A file that can be read but is no font, to tell a FreeType failure apart from a failure to
	// open the file.
	qvt::write_file(dir / "junk.ttf", std::string(300, 'x'));
	struct Case {
		std::string path, text;
	} cases[] = {
		{dir / "absent.ttf", "(We could not open the file and read its contents.)"},
		{dir / "junk.ttf", "(Free-type could not process the .ttf file.)"},
		{"RESOURCE:NoSuchFont.ttf", "(Free-type could not process the .ttf file.)"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		// The error ends the process, so each case runs in a child, where its exit status and
		// output can be examined.
		qvt::ChildResult r = qvt::run_in_child([&] {
			TT_font_info f(1024);
			f.clear(c.path, 10.5f);
		});
		EXPECT_EQ(r.exit_code, alert_exit_status(2));
		EXPECT_NE(r.out.find("Error: unable to make font from file"), std::string::npos) << r.out;
		EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
	}
	// A face read from disk works as an embedded one does.
	TT_font_info f(1024);
	// Needs the DejaVu Sans file installed at this path, and the comparison below expects the
	// embedded primary face to give 'Q' the same advance.
	f.clear("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.5f);
	auto embedded = make_font(0);
	EXPECT_EQ(f.require_char('Q'), embedded->require_char('Q'));
	EXPECT_NE(f.faces[0]->view.begin, nullptr);
	EXPECT_GT(f.faces[0]->ascent, 5);
	EXPECT_GT(f.faces[0]->descent, 1);
	f.clear(tt_names[0], tt_sizes[0]);
	embedded->clear(tt_names[0], tt_sizes[0]);
}

}  // namespace
