// qv-test: gfx qv_TEX qv_UTL
// The installer's generated images, as the program embeds and reads them:
// sizes, the interface colours start-up reads, a drawn piece in every sheet
// rectangle the controls cut, seamless middle tiles, the label spans of
// every language, and a generator that gives the same bytes every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_resource.h"
#include "Quorvex/objects/xmap.h"
#include "TEX/tex_fixtures.h"
#include "testsupport/qvtest.h"
#include "tools/imagegen/imagegen_layout.h"

namespace {
// A decoded image, rows bottom-up (sheet y up), 4 bytes a pixel.
struct image {
	int w = 0, h = 0;
	unsigned format = 0;
	std::vector<unsigned char> px;
	// The stride is fixed at 4 bytes, so use this only on images that decoded as GL_RGBA; a GL_RGB
	// image holds 3 bytes a pixel. Nothing checks the range, so x and y must lie inside the image.
	const unsigned char* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
	int alpha(int x, int y) const { return at(x, y)[3]; }
};

// A missing resource or a failed decode gives an image with w and h of 0 and no pixels. Callers
// should therefore assert a size before they read pixels through at().
image load(const std::string& name, unsigned format = GL_RGBA, png_alpha_mode mode = png_alpha_keep)
{
	image img;
	xmap_class view("RESOURCE:" + name, 0, 0);
	if (!view.begin) return img;
	// A null pointer goes in and the decoder's buffer comes back through it. That buffer is copied
	// into img.px below and then released with free.
	unsigned char* px = nullptr;
	TEX_image_desc d;
	if (!TEX_load_png("RESOURCE:" + name, &view, px, format, 0, 0, mode, 1, d, nullptr)) return img;
	img.w = d.width;
	img.h = d.height;
	img.format = d.format;
	// The format that came back decides the pixel size, since it can differ from the one asked
	// for.
	int bpp = d.format == GL_RGBA ? 4 : 3;
	img.px.assign(px, px + size_t(d.width) * d.height * bpp);
	free(px);
	return img;
}

struct rect {
	const char* what;
	// The low edges are inclusive and the high edges exclusive: x from 1 to 101 covers columns 1
	// to 100.
	float x0, x1, y0, y1;
};

// Every rectangle of the interface sheet that a control, a frame or the
// mouse help cuts, in sheet pixels (y up).
const rect sheet_rects[] = {
	{"bar 1", 1, 101, 487, 512}, {"bar 2", 102, 202, 487, 512}, {"bar 3", 304, 356, 486, 512},
	{"bar 4", 304, 356, 459, 485}, {"bar 5", 112, 140, 161, 177}, {"bar 6", 83, 111, 161, 177},
	{"bar 7", 240, 305, 242, 266}, {"bar 8", 289, 305, 219, 235}, {"bar 9", 262, 313, 133, 159},
	{"bar 10", 357, 425, 488, 512}, {"box 14", 1, 101, 358, 458}, {"box 15", 102, 202, 358, 458},
	{"box 16", 203, 303, 358, 458}, {"box 17", 304, 404, 358, 458}, {"box 18", 405, 505, 358, 458},
	{"box 19", 1, 69, 289, 357}, {"box 20", 70, 112, 315, 357}, {"box 21", 113, 155, 315, 357},
	{"box 22", 440, 484, 12, 56}, {"close box", 120, 138, 178, 196}, {"close box pressed", 120, 138, 197, 215},
	{"vertical bar", 102, 122, 248, 288}, {"needle", 156, 166, 315, 357}, {"needle 2", 156, 166, 272, 314},
	{"dial", 178, 234, 160, 218}, {"check box", 139, 157, 178, 196}, {"check mark", 139, 157, 197, 215},
	{"radio", 83, 101, 123, 141}, {"radio dot", 83, 101, 142, 160}, {"icon 1", 34, 46, 82, 94},
	{"icon 2", 48, 60, 82, 94}, {"icon 3", 62, 74, 82, 94}, {"icon 4", 90, 102, 82, 94},
	{"icon 5", 146, 158, 82, 94}, {"icon 7", 104, 116, 82, 94}, {"icon 8", 118, 130, 82, 94},
	{"icon 10", 132, 144, 82, 94}, {"slider knob", 263, 281, 267, 289}, {"h track", 135, 176, 235, 255},
	{"h thumb", 125, 153, 216, 234}, {"v thumb", 83, 101, 239, 265}, {"right arrow", 154, 176, 216, 234},
	{"left arrow", 102, 124, 216, 234}, {"top arrow", 83, 101, 266, 288}, {"bottom arrow", 83, 101, 216, 238},
	{"digit down", 83, 97, 178, 196}, {"digit up", 83, 97, 197, 215}, {"tab selected", 204, 302, 486, 512},
	{"tab", 204, 302, 459, 485}, {"submenu mark", 158, 176, 178, 196}, {"cursor 3", 199, 261, 328, 357},
	{"cursor 4", 199, 230, 328, 357}, {"cursor 5", 230, 261, 328, 357}, {"cursor 6", 199, 261, 291, 327},
	{"cursor 7", 199, 230, 291, 327}, {"cursor 8", 230, 261, 291, 327}, {"cursor 9", 262, 326, 310, 357},
	{"cursor 10", 262, 294, 310, 357}, {"cursor 11", 294, 326, 310, 357}, {"cursor 12", 487, 506, 309, 357},
	{"cursor 13", 487, 506, 309, 333}, {"cursor 14", 487, 506, 333, 357}, {"cursor 15", 262, 326, 291, 309},
	{"cursor 16", 262, 294, 291, 309}, {"cursor 17", 294, 326, 291, 309}, {"cursor 18", 328, 358, 325, 355},
	{"cursor 18 held", 360, 390, 325, 355}, {"cursor 19", 328, 358, 293, 323}, {"cursor 19 held", 360, 390, 293, 323},
	{"cursor 20", 168, 198, 325, 355}, {"cursor 21", 168, 198, 293, 323}, {"cursor 22", 199, 239, 250, 290},
	{"cursor 23", 456, 486, 325, 355}, {"cursor 24", 424, 454, 325, 355}, {"cursor 25", 200, 230, 293, 323},
};

// True if any pixel in the rectangle has alpha above 0. Fractional edges are widened to whole
// pixels, so a partly covered column or row counts. Rows stop at the image's height, but columns
// are not limited, so x1 must not exceed the width.
bool ink_in(const image& img, float x0, float x1, float y0, float y1)
{
	for (int y = int(y0); y < int(std::ceil(y1)) && y < img.h; ++y)
		for (int x = int(x0); x < int(std::ceil(x1)); ++x)
			if (img.alpha(x, y) > 0) return true;
	return false;
}

// Relative luminance and contrast as the usual accessibility rule has them.
double lum(const unsigned char* c)
{
	// Turns an 8-bit sRGB channel into linear light. The curve is a straight line near black and a
	// power above it: 10 / 255 is about 0.0392 and takes the line, 11 / 255 is about 0.0431 and
	// takes the power.
	auto ch = [](int v) {
		double s = v / 255.0;
		return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
	};
	return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2]);
}
double contrast(const unsigned char* a, const unsigned char* b)
{
	double la = lum(a), lb = lum(b);
	// The order of the two colours does not matter. The 0.05 keeps black from dividing by zero and
	// sets the limits: equal colours give 1, white on black gives 1.05 / 0.05 = 21.
	return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Columns [x0, x1) of the rows [y0, y1) are all equal to column x0.
bool columns_repeat(const image& img, int x0, int x1, int y0, int y1)
{
	// All four channels must match exactly, alpha included. A range of one column or none passes
	// without comparing anything, so callers must give at least two columns for a real check.
	for (int y = y0; y < y1; ++y)
		for (int x = x0 + 1; x < x1; ++x)
			for (int k = 0; k < 4; ++k)
				if (img.at(x, y)[k] != img.at(x0, y)[k]) return false;
	return true;
}
// The same exact test turned by a quarter: the rows [y0, y1) must equal row y0 over the columns
// [x0, x1).
bool rows_repeat(const image& img, int x0, int x1, int y0, int y1)
{
	for (int y = y0 + 1; y < y1; ++y)
		for (int x = x0; x < x1; ++x)
			for (int k = 0; k < 4; ++k)
				if (img.at(x, y)[k] != img.at(x, y0)[k]) return false;
	return true;
}
}  // namespace

TEST(Assets, EachImageDecodesAtItsSize)
{
	struct {
		std::string name;
		int w, h;
		unsigned format;
	} cases[] = {{"interface.png", 512, 512, GL_RGBA}, {"map.png", 504, 756, GL_RGBA},
		{"background.png", 1024, 768, GL_RGB}};
	for (auto& c : cases) {
		// Asks for GL_RGB with png_alpha_fit, so the format that returns depends on the file: the
		// background stays GL_RGB, while the sheets with alpha come back as GL_RGBA.
		image img = load(c.name, GL_RGB, png_alpha_fit);
		EXPECT_EQ(img.w, c.w) << c.name;
		EXPECT_EQ(img.h, c.h) << c.name;
		EXPECT_EQ(img.format, c.format) << c.name;
	}
	for (const char* lang : imagegen::languages) {
		image img = load(std::string("elements_") + lang + ".png", GL_RGB, png_alpha_fit);
		EXPECT_EQ(img.w, 1024) << lang;
		EXPECT_EQ(img.h, 128) << lang;
		EXPECT_EQ(img.format, unsigned(GL_RGBA)) << lang;
	}
}

TEST(Assets, InterfaceColoursReadAsStartUpReadsThem)
{
	// Start-up decodes into its buffer as RGBA, gamma on, and reads byte
	// 4 x ((511 - y) x 512 + x) for the pixel (x, y) from the top-left.
	std::string path = "RESOURCE:interface.png";
	xmap_class view(path, 0, 0);
	// Room for 2048 x 2048 pixels of 4 bytes. The checks read buf and not px, so they also need
	// the decoder to have filled the buffer it was given.
	std::vector<unsigned char> buf(16777216);
	unsigned char* px = buf.data();
	TEX_image_desc d;
	ASSERT_EQ(TEX_load_png(path, &view, px, GL_RGBA, 0, 0, png_alpha_keep, 1, d, nullptr, buf.size()), 1);
	for (const auto& s : imagegen::interface_colours) {
		// Rows are stored bottom-up, so a distance from the top is turned over first. The pixel x
		// 3, y_from_top 0 starts at byte 4 x (511 x 512 + 3) = 1046540.
		const unsigned char* p = &buf[4 * ((511 - s.y_from_top) * 512 + s.x)];
		EXPECT_EQ(p[0], s.r) << s.palette_id;
		EXPECT_EQ(p[1], s.g) << s.palette_id;
		EXPECT_EQ(p[2], s.b) << s.palette_id;
		// Clear of everything the controls cut.
		float x = s.x + 0.5f, y = 511 - s.y_from_top + 0.5f;
		// The point tested is the pixel's centre, at a half, and the rectangle edges are whole
		// numbers. It can never fall on an edge, so the strict comparisons leave no doubtful case.
		for (const rect& r : sheet_rects)
			EXPECT_FALSE(x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1) << s.palette_id << " inside " << r.what;
	}
}

TEST(Assets, TextColoursAreLegibleOnTheBackgroundAndPanels)
{
	image sheet = load("interface.png");
	ASSERT_EQ(sheet.w, 512);
	// Looks up a palette colour by id. An unknown id gives an empty vector, whose data must not be
	// read, so each id used below has to be in interface_colours.
	auto colour = [&](int id) {
		for (const auto& s : imagegen::interface_colours)
			if (s.palette_id == id) return std::vector<unsigned char>{s.r, s.g, s.b};
		return std::vector<unsigned char>{};
	};
	std::vector<std::pair<const char*, std::vector<unsigned char>>> grounds = {{"background 43", colour(43)}};
	struct {
		const char* what;
		int x, y;
	} panels[] = {{"window 14", 51, 400}, {"panel 16", 253, 400}, {"help 17", 354, 400}, {"start-up 18", 455, 400},
		{"list 19", 35, 323}, {"popup 20", 91, 336}, {"field 9", 287, 146}, {"button 3", 330, 499}, {"title bar 14", 51, 444}};
	for (auto& p : panels) {
		const unsigned char* c = sheet.at(p.x, p.y);
		// The contrast formula ignores alpha, so a panel sample only stands for what lies behind
		// the text if it is fully opaque.
		ASSERT_EQ(c[3], 255) << p.what;
		grounds.push_back({p.what, {c[0], c[1], c[2]}});
	}
	// 4.5 is the usual accessibility minimum for normal-sized text. Four text colours against the
	// background and nine panel samples make 40 pairs.
	for (int id : {47, 52, 54, 56})
		for (auto& [what, g] : grounds) EXPECT_GE(contrast(colour(id).data(), g.data()), 4.5) << id << " on " << what;
}

TEST(Assets, EverySheetRectangleHoldsADrawnPiece)
{
	image sheet = load("interface.png");
	ASSERT_EQ(sheet.w, 512);
	// This proves only that a piece is not blank: a single pixel with any alpha is enough.
	for (const rect& r : sheet_rects) EXPECT_TRUE(ink_in(sheet, r.x0, r.x1, r.y0, r.y1)) << r.what;
	// Bars 1 and 2 read one row past the top, which wraps to row 0.
	for (int x = 1; x < 202; ++x)
		for (int k = 0; k < 4; ++k) ASSERT_EQ(sheet.at(x, 0)[k], sheet.at(x, 511)[k]) << x;
}

TEST(Assets, MiddleTilesRepeatSeamlessly)
{
	image sheet = load("interface.png");
	ASSERT_EQ(sheet.w, 512);
	// Bars: x from s0 + cap for one tile, over the strip's rows.
	struct {
		// A bar is a cap, a tile and a second cap of the same width, starting at s0. Bar 1 has 10
		// + 80 + 10 = 100 columns from 1, so its tile covers columns 11 to 90.
		int style, cap, tile, s0, y0, y1;
	} bars[] = {{1, 10, 80, 1, 487, 512}, {2, 20, 60, 102, 487, 512}, {3, 10, 32, 304, 486, 512},
		{4, 10, 32, 304, 459, 485}, {5, 10, 8, 112, 161, 177}, {6, 10, 8, 83, 161, 177}, {7, 10, 45, 240, 242, 266},
		{8, 7, 2, 289, 219, 235}, {9, 10, 31, 262, 133, 159}, {10, 26, 16, 357, 488, 512}};
	for (auto& b : bars)
		EXPECT_TRUE(columns_repeat(sheet, b.s0 + b.cap, b.s0 + b.cap + b.tile, b.y0, b.y1)) << "bar " << b.style;
	// Boxes: the middle column repeats across, the middle row upwards.
	struct {
		int style;
		// Across, a box is side, tile_w, side from s0; upwards it is bottom, tile_h, top from t0.
		// Box 20 gives 20 + 2 + 20 = 42 columns and 26 + 2 + 14 = 42 rows.
		float side, tile_w, bottom, tile_h, top, s0, t0;
	} boxes[] = {{14, 35, 30, 30, 40, 30, 1, 358}, {15, 35, 30, 30, 40, 30, 102, 358}, {16, 35, 30, 30, 40, 30, 203, 358},
		{17, 35, 30, 30, 40, 30, 304, 358}, {18, 35, 30, 30, 40, 30, 405, 358},
		{19, 23.8f, 20.4f, 20.4f, 27.2f, 20.4f, 1, 289}, {20, 20, 2, 26, 2, 14, 70, 315},
		{21, 14.7f, 12.6f, 12.6f, 16.8f, 12.6f, 113, 315}, {22, 15.4f, 13.2f, 13.2f, 17.6f, 13.2f, 440, 12}};
	for (auto& b : boxes) {
		// Some tile edges fall inside a pixel, so the start is rounded up and the end down to keep
		// only pixels wholly in the tile. Box 19 runs from 24.8 to 45.2, which leaves columns 25
		// to 44.
		int mx0 = int(std::ceil(b.s0 + b.side)), mx1 = int(b.s0 + b.side + b.tile_w);
		int my0 = int(std::ceil(b.t0 + b.bottom)), my1 = int(b.t0 + b.bottom + b.tile_h);
		int bx1 = int(b.s0 + 2 * b.side + b.tile_w), by1 = int(b.t0 + b.bottom + b.tile_h + b.top);
		// The middle column is checked over the box's full height and the middle row over its full
		// width, so the border pieces must repeat as well as the centre.
		EXPECT_TRUE(columns_repeat(sheet, mx0, mx1, int(b.t0), by1)) << "box " << b.style;
		EXPECT_TRUE(rows_repeat(sheet, int(b.s0), bx1, my0, my1)) << "box " << b.style;
	}
	image el = load("elements_English.png");
	for (int s0 : {926, 975, 877}) EXPECT_TRUE(columns_repeat(el, s0 + 16, s0 + 32, 96, 127)) << s0;
	// The side-panel box starts at x 982 and fills rows 2 to 42. These two checks cover its middle
	// columns and its middle rows.
	EXPECT_TRUE(columns_repeat(el, 997, 1008, 2, 43));
	EXPECT_TRUE(rows_repeat(el, 982, 1023, 15, 30));
}

TEST(Assets, LabelsHaveInkInTheirSpansAndBandsOnly)
{
	// The same index picks the language's file and its column in btn_cuts, so both tables must
	// keep the same order.
	for (int lang = 0; lang < 6; ++lang) {
		image el = load(std::string("elements_") + imagegen::languages[lang] + ".png");
		ASSERT_EQ(el.w, 1024);
		// Seven labels need eight cuts: label k lies between cuts k and k + 1, and cut 7 is the
		// right end of the last one.
		for (int k = 0; k < 7; ++k)
			for (auto& band : imagegen::label_bands)
				EXPECT_TRUE(ink_in(el, imagegen::btn_cuts[k][lang], imagegen::btn_cuts[k + 1][lang], band[0], band[1]))
					<< imagegen::languages[lang] << " label " << k << " band " << band[0];
		// Below the frames nothing else is drawn but the labels and the
		// side-panel box.
		for (int y = 0; y < 96; ++y)
			for (int x = 0; x < 1024; ++x) {
				if (!el.alpha(x, y)) continue;
				bool box = x >= 982 && y >= 2 && y < 43;
				// Rows 22 and 45 separate the bands and rows 68 to 95 lie above them, so ink that
				// spills out of a band by one row there fails, unless it is within the side-panel
				// box.
				bool label = x < imagegen::btn_cuts[7][lang] &&
					((y >= 0 && y < 22) || (y >= 23 && y < 45) || (y >= 46 && y < 68));
				ASSERT_TRUE(box || label) << imagegen::languages[lang] << " stray ink at " << x << "," << y;
			}
		// Frames of styles 11 to 13 fill their strip.
		for (int s0 : {877, 926, 975}) EXPECT_EQ(el.alpha(s0 + 24, 111), 255);
	}
}

TEST(Assets, MapBandsHoldTheirLooks)
{
	image map = load("map.png");
	ASSERT_EQ(map.h, 756);
	// Tile (i, j) of each band: opaque, and the three looks differ.
	for (int j = 0; j < 18; j += 5)
		for (int i = 0; i < 36; i += 7) {
			// Takes the centre of a 14-pixel tile. The map is 36 tiles wide, and each band is 18
			// tiles or 252 rows high, so adding 252 or 504 to y finds the same tile in the next
			// bands.
			int x = 14 * i + 7, y = 14 * j + 7;
			const unsigned char *a = map.at(x, y), *b = map.at(x, y + 252), *c = map.at(x, y + 504);
			EXPECT_EQ(a[3], 255);
			EXPECT_NE(std::vector<unsigned char>(a, a + 3), std::vector<unsigned char>(b, b + 3)) << i << "," << j;
			EXPECT_NE(std::vector<unsigned char>(b, b + 3), std::vector<unsigned char>(c, c + 3)) << i << "," << j;
		}
}

TEST(Assets, TheGeneratorGivesTheSameBytesEveryRun)
{
	qvt::TempDir a, b;
	std::string gen = std::string(QV_BINARY_DIR) + "/tools/imagegen/imagegen";
	// Both runs get the same font and separate empty directories, so a difference can come only
	// from the generator itself.
	ASSERT_EQ(system((gen + " " + a.path() + " " + QV_IMAGE_FONT).c_str()), 0);
	ASSERT_EQ(system((gen + " " + b.path() + " " + QV_IMAGE_FONT).c_str()), 0);
	std::vector<std::string> names = {"interface.png", "map.png", "background.png"};
	for (const char* lang : imagegen::languages) names.push_back(std::string("elements_") + lang + ".png");
	for (auto& n : names) {
		std::string one = qvt::read_file(a / n), two = qvt::read_file(b / n);
		// Two empty reads would compare equal, so emptiness is ruled out first.
		ASSERT_FALSE(one.empty()) << n;
		EXPECT_EQ(one, two) << n;
		int size = 0;
		char* embedded = UTL_resource_get_memory(n, size);
		ASSERT_NE(embedded, nullptr) << n;
		// The copy inside the program must match a fresh run too, so changed generator output
		// needs a rebuild. The length is passed because PNG data contains zero bytes.
		EXPECT_EQ(std::string(embedded, size), one) << n;
	}
}
