// qv-test: gfx qv_TEX
// The PNG, BMP and DDS readers and writers on files the tests make, and
// hostile files: lying sizes, short data, short mipmap chains.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Quorvex/TEX/TEX_bmp.h"
#include "Quorvex/TEX/TEX_dds.h"
#include "Quorvex/TEX/TEX_gamma.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/objects/xmap.h"
#include "TEX/tex_fixtures.h"
#include "testsupport/qvtest.h"

namespace {
// A copy of what one load returned, which stays valid after the loader's buffer is freed. ok and
// normal start at values that show when a load failed or left normal unwritten.
struct decoded {
	int ok = 0;
	TEX_image_desc d;
	std::vector<unsigned char> px;
	int normal = -1;
};

// The png and bmp helpers share one path: write the bytes to a file, map it, load it with a null
// buffer pointer, then copy the pixels out. Tests that pass their own buffer or need the view
// afterwards call the loaders directly.
class Readers : public ::testing::Test {
protected:
	qvt::TempDir dir;
	// g_alerts is a global that the recording alert appends to, so it must be emptied here for
	// alert counts in one test not to include those of another. Tests that check several loads
	// clear it again in between.
	void SetUp() override { g_alerts.clear(); }

	// With the default name each call replaces the previous file, so tests that need several files
	// at once pass their own names.
	std::string file(const std::string& bytes, const std::string& name = "img")
	{
		std::string p = dir / name;
		qvt::write_file(p, bytes);
		return p;
	}
	decoded png(const std::string& bytes, unsigned format, png_alpha_mode mode, int pow2 = 0, int use_gamma = 0,
		int row_length = 0)
	{
		std::string p = file(bytes);
		xmap_class view(p, 0, 0);
		decoded r;
		// A null pointer asks the loader to allocate the buffer, which the caller then releases
		// with free. A pointer that is not null is taken as the caller's own buffer.
		unsigned char* px = nullptr;
		r.ok = TEX_load_png(p, &view, px, format, row_length, pow2, mode, use_gamma, r.d, &r.normal);
		if (r.ok) {
			// d.height stays the image's height even when rows are added to reach a power of two,
			// so the buffer's row count is worked out again: 60 image rows mean 64 in the buffer.
			size_t rows = pow2 ? TEX_next_pow2(r.d.height) : r.d.height;
			// The byte count includes row_pad but covers d.height rows only, so dividing by
			// d.height gives the full row stride. A 3 x 2 RGB image with 3 bytes of padding needs
			// 24 bytes, so its stride is 12.
			size_t stride = TEX_bytes_needed_for_image(r.d) / r.d.height;
			r.px.assign(px, px + rows * stride);
			free(px);
		}
		return r;
	}
	decoded bmp(const std::string& bytes, unsigned format, int pow2 = 0)
	{
		std::string p = file(bytes);
		xmap_class view(p, 0, 0);
		decoded r;
		unsigned char* px = nullptr;
		r.ok = TEX_load_bmp(p, &view, px, format, 0, pow2, r.d);
		if (r.ok) {
			size_t rows = pow2 ? TEX_next_pow2(r.d.height) : r.d.height;
			size_t stride = TEX_bytes_needed_for_image(r.d) / r.d.height;
			r.px.assign(px, px + rows * stride);
			free(px);
		}
		return r;
	}
};

// Each byte has its own value, so a check on one byte shows which row, pixel and channel it came
// from.
fx::png_spec rgb_3x2()
{
	fx::png_spec s;
	s.width = 3;
	s.height = 2;
	s.colour = PNG_COLOR_TYPE_RGB;
	// Top file row 10.., bottom file row 100..
	s.rows = {10, 11, 12, 13, 14, 15, 16, 17, 18, 100, 101, 102, 103, 104, 105, 106, 107, 108};
	return s;
}
}  // namespace

TEST_F(Readers, PngPaddingAndRowOrder)
{
	std::string bytes = fx::make_png(rgb_3x2());
	decoded a = png(bytes, GL_RGB, png_alpha_keep, 1);
	ASSERT_TRUE(a.ok);
	EXPECT_EQ(a.d.width, 3);
	EXPECT_EQ(a.d.height, 2);
	// Three RGB pixels take 9 bytes; the width rounds up to 4 pixels, or 12 bytes, which leaves 3
	// of padding. The height is already a power of two, so no rows are added.
	EXPECT_EQ(a.d.row_pad, 3);
	ASSERT_EQ(a.px.size(), 24u);
	EXPECT_EQ(a.px[0], 100);  // the file's bottom row is the buffer's first
	EXPECT_EQ(a.px[12], 10);  // the top row of the file is the last row
	for (int i = 9; i < 12; ++i) EXPECT_EQ(a.px[i], 0);
	for (int i = 21; i < 24; ++i) EXPECT_EQ(a.px[i], 0);

	decoded b = png(bytes, GL_RGB, png_alpha_keep, 0);
	ASSERT_TRUE(b.ok);
	EXPECT_EQ(b.d.row_pad, 0);
	// Without padding the rows are packed at 9 bytes each, not rounded up to a multiple of 4, so
	// the second row starts at byte 9.
	ASSERT_EQ(b.px.size(), 18u);
	EXPECT_EQ(b.px[9], 10);

	decoded c = png(bytes, GL_RGB, png_alpha_keep, 0, 0, 5);  // rows of 5 pixels
	ASSERT_TRUE(c.ok);
	// Five pixels are 15 bytes and the image fills 9, so 6 are padding and the second row starts
	// at byte 15.
	EXPECT_EQ(c.d.row_pad, 6);
	EXPECT_EQ(c.px[15], 10);
}

TEST_F(Readers, PngAlphaModes)
{
	fx::png_spec pal;
	pal.width = 2;
	pal.colour = PNG_COLOR_TYPE_PALETTE;
	pal.palette = {{200, 100, 50}, {1, 2, 3}};
	// Only palette entry 0 gets an alpha; PNG treats entries beyond the end of tRNS as opaque. The
	// first pixel uses entry 0, so it must come out with alpha 128.
	pal.trns = {128};
	pal.rows = {0, 1};
	std::string p = fx::make_png(pal);
	fx::png_spec grey;
	grey.width = 2;
	grey.colour = PNG_COLOR_TYPE_GRAY;
	grey.rows = {40, 250};
	std::string g = fx::make_png(grey);
	std::string rgb = fx::make_png(rgb_3x2());

	// keep returns the format asked for, dropping alpha or adding 255 as needed. In these cases
	// fit and auto let the file decide: alpha in the palette turns GL_RGB into GL_RGBA, and a
	// plain RGB file stays GL_RGB even when GL_RGBA is asked for. Under auto the grey file becomes
	// GL_ALPHA. For the RGB file the first pixel is from its bottom row, hence 100.
	struct {
		const std::string* file;
		unsigned asked;
		png_alpha_mode mode;
		unsigned got;
		std::vector<unsigned char> first;  // the first pixel's bytes
		int normal;
	} cases[] = {
		{&p, GL_RGB, png_alpha_fit, GL_RGBA, {200, 100, 50, 128}, 2},
		{&p, GL_RGB, png_alpha_keep, GL_RGB, {200, 100, 50}, 2},
		{&p, GL_RGBA, png_alpha_keep, GL_RGBA, {200, 100, 50, 128}, 2},
		{&p, GL_RGB, png_alpha_auto, GL_RGBA, {200, 100, 50, 128}, 2},
		{&g, GL_RGB, png_alpha_auto, GL_ALPHA, {40}, 1},
		{&g, GL_RGBA, png_alpha_keep, GL_RGBA, {40, 40, 40, 255}, 2},
		{&rgb, GL_RGBA, png_alpha_fit, GL_RGB, {100, 101, 102}, 2},
		{&rgb, GL_RGBA, png_alpha_keep, GL_RGBA, {100, 101, 102, 255}, 2},
		{&rgb, GL_RGB, png_alpha_auto, GL_RGB, {100, 101, 102}, 2},
	};
	for (auto& c : cases) {
		decoded r = png(*c.file, c.asked, c.mode);
		ASSERT_TRUE(r.ok);
		EXPECT_EQ(r.d.format, c.got);
		EXPECT_EQ(r.normal, c.normal);
		for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(r.px[i], c.first[i]) << i;
	}
}

TEST_F(Readers, PngGammaGreyDepthsAndComments)
{
	fx::png_spec s;
	s.width = 1;
	s.rows = {128, 64, 255};
	decoded plain = png(fx::make_png(s), GL_RGB, png_alpha_keep, 0, 1);
	ASSERT_TRUE(plain.ok);
	// No gAMA: treated as authored at 1.8 and brought to the display's 2.2.
	const unsigned char* g18 = TEX_gamma_18();
	// The tolerance of 1 leaves room for rounding differences between the loader's correction and
	// the table.
	EXPECT_NEAR(plain.px[0], g18[128], 1);
	EXPECT_NEAR(plain.px[1], g18[64], 1);
	// Full scale is a fixed point of a gamma curve, so it must stay exact.
	EXPECT_EQ(plain.px[2], 255);
	// The file now states the display's own gamma, so turning correction on must leave the value
	// as it was.
	s.gama = 1.0 / 2.2;
	decoded same = png(fx::make_png(s), GL_RGB, png_alpha_keep, 0, 1);
	EXPECT_NEAR(same.px[0], 128, 1);

	// A grey file read as GL_ALPHA is never corrected.
	fx::png_spec g;
	g.colour = PNG_COLOR_TYPE_GRAY;
	g.rows = {128};
	EXPECT_EQ(png(fx::make_png(g), GL_ALPHA, png_alpha_keep, 0, 1).px[0], 128);
	// Colour to grey for GL_ALPHA.
	fx::png_spec c;
	// Equal channels give the same grey under any weights that add up to one, so the check does
	// not depend on the conversion formula.
	c.rows = {100, 100, 100};
	EXPECT_NEAR(png(fx::make_png(c), GL_ALPHA, png_alpha_keep).px[0], 100, 1);

	// 16-bit and 1-bit samples come out as bytes.
	fx::png_spec deep;
	deep.width = 1;
	deep.depth = 16;
	// PNG stores 16-bit samples high byte first, so these are 0x1234, 0xABCD and 0xFFFF, and the
	// first two come out as 0x12 and 0xAB.
	deep.rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF};
	decoded d = png(fx::make_png(deep), GL_RGB, png_alpha_keep);
	EXPECT_EQ(d.px[0], 0x12);
	EXPECT_EQ(d.px[1], 0xAB);
	fx::png_spec bits;
	bits.width = 8;
	bits.colour = PNG_COLOR_TYPE_GRAY;
	bits.depth = 1;
	// 0xA0 is 10100000 in binary and the leftmost pixel is the highest bit, so the pixels begin 1,
	// 0, 1. A set bit must widen to 255, not to 1.
	bits.rows = {0xA0};
	decoded b = png(fx::make_png(bits), GL_ALPHA, png_alpha_keep);
	EXPECT_EQ(b.px[0], 255);
	EXPECT_EQ(b.px[1], 0);
	EXPECT_EQ(b.px[2], 255);

	fx::png_spec n = rgb_3x2();
	// The leading "x " shows that the word is found inside a longer comment and need not start it.
	// The comment changes normal to 3 or 4 for an image that otherwise gives 2.
	n.comment = "x NORMAL_SEPARATE_ALPHA";
	EXPECT_EQ(png(fx::make_png(n), GL_RGB, png_alpha_keep).normal, 3);
	n.comment = "NORMAL_HIGH_PRECISION";
	EXPECT_EQ(png(fx::make_png(n), GL_RGB, png_alpha_keep).normal, 4);

	// GL_RG drops blue, so the second pixel starts at byte 2 with 103. row_pad is expected to be 0
	// here even though pow2 is set and the width is 3.
	decoded rg = png(fx::make_png(rgb_3x2()), GL_RG, png_alpha_keep, 1);
	ASSERT_TRUE(rg.ok);
	EXPECT_EQ(rg.d.row_pad, 0);
	EXPECT_EQ(rg.px[0], 100);
	EXPECT_EQ(rg.px[1], 101);
	EXPECT_EQ(rg.px[2], 103);
}

TEST_F(Readers, PngRoundTripAndCallerBuffer)
{
	std::vector<unsigned char> px(5 * 3 * 4);
	// The 60 bytes are all different, since multiples of 7 do not repeat within 256 steps, so a
	// swapped channel, pixel or row would show up. Alpha varies too.
	for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 7);
	TEX_image_desc d;
	d.format = GL_RGBA;
	d.width = 5;
	d.height = 3;
	std::string path = dir / "out.png";
	ASSERT_EQ(TEX_save_png(path, d, px.data()), 1);
	{
		xmap_class view(path, 0, 0);
		unsigned char* back = nullptr;
		TEX_image_desc r;
		ASSERT_EQ(TEX_load_png(path, &view, back, GL_RGBA, 0, 0, png_alpha_keep, 1, r, nullptr), 1);
		EXPECT_EQ(std::vector<unsigned char>(back, back + px.size()), px);  // the gAMA written is the display's
		free(back);
	}
	// The caller's buffer: its room is checked before anything is written.
	xmap_class view(path, 0, 0);
	// One byte less than the 60 the image needs. The 0xEE filler shows whether the refused load
	// wrote anything.
	std::vector<unsigned char> mine(px.size() - 1, 0xEE);
	unsigned char* dst = mine.data();
	TEX_image_desc r;
	EXPECT_EQ(TEX_load_png(path, &view, dst, GL_RGBA, 0, 0, png_alpha_keep, 0, r, nullptr, mine.size()), 0);
	EXPECT_EQ(mine[0], 0xEE);
	view.retry(path, 0, 0);
	mine.resize(px.size());
	// resize may move the vector's storage, so the pointer has to be fetched again.
	dst = mine.data();
	EXPECT_EQ(TEX_load_png(path, &view, dst, GL_RGBA, 0, 0, png_alpha_keep, 0, r, nullptr, mine.size()), 1);
	EXPECT_EQ(mine, px);
	EXPECT_EQ(write_png_to_disk(dir / "rgb.png", 1, 1, 3, px.data()), 1);
	// A folder that does not exist must give a return of 0.
	EXPECT_EQ(TEX_save_png(dir / "no/such/folder/x.png", d, px.data()), 0);
}

// The cases fit one rule: a dot exactly four characters from the end, with something before it, is
// cut off with what follows. "x.jpeg" has its dot too far back, ".png" has nothing before it, and
// "a/b.c/d" is cut because slashes play no part.
TEST(TexNukeExt, Table)
{
	struct {
		const char* in;
		const char* out;
		bool changed;
	} cases[] = {{"maps.png", "maps", true}, {"x.jpeg", "x.jpeg", false}, {".png", ".png", false},
		{"a/b.c/d", "a/b", true}, {"pic.tga", "pic", true}};
	for (auto& c : cases) {
		std::string p = c.in;
		EXPECT_EQ(nuke_ext(p), c.changed) << c.in;
		EXPECT_EQ(p, c.out);
	}
}

TEST_F(Readers, PngHostileInput)
{
	// Not a PNG at all.
	decoded r = png("GIF89a..not a png", GL_RGB, png_alpha_keep);
	EXPECT_EQ(r.ok, 0);
	ASSERT_EQ(g_alerts.size(), 1u);
	EXPECT_EQ(g_alerts[0].t1, "PING-FILE ERROR!");
	EXPECT_EQ(g_alerts[0].kind, 3);

	// Cut short inside the image data: libpng's error, then ours.
	fx::png_spec big;
	big.width = 64;
	big.height = 64;
	big.rows.resize(64 * 64 * 3);
	// The varied pattern keeps the data from compressing to almost nothing, so that the cut at
	// half the file falls inside the image data.
	for (size_t i = 0; i < big.rows.size(); ++i) big.rows[i] = static_cast<unsigned char>(i * 31 + i / 7);
	std::string whole = fx::make_png(big);
	// 9 ends just past the 8-byte signature. 40 ends inside the header of the chunk after IHDR,
	// which itself ends at 33. The last cut removes the 12-byte IEND chunk and one byte of the
	// checksum before it.
	for (size_t cut : {size_t(9), size_t(40), whole.size() / 2, whole.size() - 13}) {
		g_alerts.clear();
		EXPECT_EQ(png(whole.substr(0, cut), GL_RGBA, png_alpha_keep, 1).ok, 0) << cut;
		ASSERT_FALSE(g_alerts.empty());
		EXPECT_EQ(g_alerts.back().t1, "PING-FILE ERROR!");
	}

	// A side above 4096 is refused before any pixel is read.
	fx::png_spec wide;
	wide.width = 5000;
	wide.colour = PNG_COLOR_TYPE_GRAY;
	wide.rows.assign(5000, 0);
	g_alerts.clear();
	EXPECT_EQ(png(fx::make_png(wide), GL_RGBA, png_alpha_keep, 1).ok, 0);
	ASSERT_EQ(g_alerts.size(), 1u);
	EXPECT_EQ(g_alerts[0].t1, "Too large a texture!");
	EXPECT_EQ(g_alerts[0].kind, 1);

	// An empty or tiny view gives 0 quietly.
	g_alerts.clear();
	EXPECT_EQ(png("", GL_RGB, png_alpha_keep).ok, 0);
	// Four bytes are fewer than the PNG signature's eight, so there is nothing to judge and no
	// alert, unlike the longer text at the top of this test.
	EXPECT_EQ(png("\x89PNG", GL_RGB, png_alpha_keep).ok, 0);
	EXPECT_TRUE(g_alerts.empty());
}

TEST_F(Readers, BmpDecodes)
{
	// 3 x 2: 9 bytes of pixels per row stored in 12.
	std::vector<unsigned char> bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 255};
	// BMP files and the output buffer both start with the bottom row, so the order is kept: the
	// first triple, blue 0, green 0, red 255, becomes red, and the white triple starts the second
	// row at byte 9. The 3 stored padding bytes per row are dropped.
	decoded a = bmp(fx::make_bmp(3, 2, bgr), GL_RGB);
	ASSERT_TRUE(a.ok);
	EXPECT_EQ(a.d.width, 3);
	EXPECT_EQ(a.d.height, 2);
	EXPECT_EQ(std::vector<unsigned char>(a.px.begin(), a.px.begin() + 3), (std::vector<unsigned char>{255, 0, 0}));
	EXPECT_EQ(std::vector<unsigned char>(a.px.begin() + 9, a.px.begin() + 12), (std::vector<unsigned char>{255, 255, 255}));

	// Magenta keys out under RGBA; one step off stays.
	std::vector<unsigned char> m = {255, 0, 255, 255, 1, 255};
	// The second pixel's green of 1 is expected through the TEX_gamma_18 table, because the loader
	// corrects BMP colours; 255 is unchanged by it.
	decoded k = bmp(fx::make_bmp(2, 1, m), GL_RGBA);
	EXPECT_EQ(std::vector<unsigned char>(k.px.begin(), k.px.begin() + 8),
		(std::vector<unsigned char>{0, 0, 0, 0, 255, TEX_gamma_18()[1], 255, 255}));

	// The three samples add up to 181, and 181 / 3 is 60 once the fraction is dropped. No gamma
	// correction shows in the GL_ALPHA result.
	decoded al = bmp(fx::make_bmp(1, 1, {30, 60, 91}), GL_ALPHA);
	EXPECT_EQ(al.px[0], 60);

	// 100 x 60 for the texture loader: 128 x 64 with zeroed padding.
	std::vector<unsigned char> grey(100 * 60 * 3, 255);
	decoded p = bmp(fx::make_bmp(100, 60, grey), GL_RGBA, 1);
	ASSERT_TRUE(p.ok);
	// 28 missing pixels of 4 bytes each make 112 bytes per row.
	EXPECT_EQ(p.d.row_pad, 112);
	ASSERT_EQ(p.px.size(), 128u * 64 * 4);
	// The alpha of the last real pixel, row 59 and column 99, shows that the image reaches its own
	// corner before the loop checks that everything beyond it is transparent.
	EXPECT_EQ(p.px[(59 * 128 + 99) * 4 + 3], 255);
	for (int y = 0; y < 64; ++y)
		for (int x = 0; x < 128; ++x)
			if (x >= 100 || y >= 60) {
				ASSERT_EQ(p.px[(y * 128 + x) * 4 + 3], 0) << x << "," << y;
			}
}

TEST_F(Readers, BmpRefusals)
{
	// The second and third rows pass negative sizes, which the header stores as large unsigned
	// values. The last row gives its length explicitly because a plain literal would end at the
	// first zero byte.
	struct {
		std::string bytes;
		const char* alert;  // null: refused quietly
	} cases[] = {
		{fx::make_bmp(2, 2, {}, 32), "Wrong bitmap color depth for texture!"},
		{fx::make_bmp(2, -2, {}), nullptr},
		{fx::make_bmp(-2, 2, {}), nullptr},
		{fx::make_bmp(0, 2, {}), nullptr},
		{fx::make_bmp(5000, 1, {}), "Too large a texture!"},
		{std::string("BM\0\0", 4), "Wrong bitmap color depth for texture!"},  // short: zeros
	};
	for (auto& c : cases) {
		g_alerts.clear();
		EXPECT_EQ(bmp(c.bytes, GL_RGB).ok, 0);
		if (c.alert) {
			ASSERT_EQ(g_alerts.size(), 1u);
			EXPECT_EQ(g_alerts[0].t1, c.alert);
		} else {
			EXPECT_TRUE(g_alerts.empty());
		}
	}
	std::string comp = fx::make_bmp(2, 2, {});
	// Bytes 30 to 33 of a BMP header hold the compression method, where 0 means none; the rest of
	// this file is valid, so only that field can cause the refusal.
	fx::put32(comp, 30, 1);
	g_alerts.clear();
	EXPECT_EQ(bmp(comp, GL_RGB).ok, 0);
	EXPECT_EQ(g_alerts.at(0).t1, "Bitmap is compressed!");
	g_alerts.clear();
	// GL_RG is accepted for PNG files but not for BMP.
	EXPECT_EQ(bmp(fx::make_bmp(1, 1, {}), GL_RG).ok, 0);
	EXPECT_EQ(g_alerts.at(0).t1, "Illegal desired format for bmp.");

	// A header that lies about its size: only the pixels present are written.
	std::string lying = fx::make_bmp(4, 4, std::vector<unsigned char>(48, 7));
	// Of the 48 pixel bytes 21 remain: one full row of 12 and three pixels of the next. The load
	// still succeeds, and the pixels checked below are both among those present.
	lying.resize(54 + 16 + 5);
	decoded r = bmp(lying, GL_ALPHA);
	ASSERT_TRUE(r.ok);
	EXPECT_EQ(r.px[0], 7);
	EXPECT_EQ(r.px[4], 7);  // the second row begins at file byte 16

	// The caller's buffer must hold the image.
	std::string p = file(fx::make_bmp(4, 4, {}));
	xmap_class view(p, 0, 0);
	// 4 x 4 RGB pixels need 48 bytes, so this buffer is one short.
	std::vector<unsigned char> small(47, 0xEE);
	unsigned char* dst = small.data();
	TEX_image_desc d;
	EXPECT_EQ(TEX_load_bmp(p, &view, dst, GL_RGB, 0, 0, d, small.size()), 0);
	EXPECT_EQ(small[0], 0xEE);
}

// A caller's buffer is filled when it holds the image and refused untouched
// when it is a byte short, for both kinds of file and both entry points.
TEST_F(Readers, LoadAnyIntoTheCallersBuffer)
{
	file(fx::make_bmp(2, 1, {0, 0, 255, 0, 255, 0}), "pic.bmp");
	file(fx::make_png(rgb_3x2()), "pic.png");
	// This name has no .bmp beside it, so asking for only.tga can be answered by the PNG alone.
	file(fx::make_png(rgb_3x2()), "only.png");
	struct {
		const char* name;
		bool by_ext;
		size_t size;  // GL_RGB, no padding
	} cases[] = {{"pic.bmp", false, 6}, {"pic.png", false, 18}, {"only.tga", true, 18}};
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto load = [&](std::vector<unsigned char>& buf, TEX_image_desc& d) {
			unsigned char* px = buf.data();
			int ok = c.by_ext ? TEX_load_any_ext(dir / c.name, px, GL_RGB, 0, png_alpha_keep, 0, d, buf.size())
							  : TEX_load_any(dir / c.name, px, GL_RGB, 0, png_alpha_keep, 0, d, buf.size());
			// The loader takes the pointer by reference and could replace it, which would leave
			// the caller's vector unfilled.
			EXPECT_EQ(px, buf.data());  // never swapped for a buffer of its own
			return ok;
		};
		TEX_image_desc d;
		std::vector<unsigned char> buf(c.size, 0xEE);
		ASSERT_EQ(load(buf, d), 1);
		EXPECT_EQ(size_t(TEX_bytes_needed_for_image(d)), c.size);
		// Guards against a load that reports success without writing a single byte.
		EXPECT_NE(buf, std::vector<unsigned char>(c.size, 0xEE));
		std::vector<unsigned char> alone(c.size);
		unsigned char* own = nullptr;
		TEX_image_desc d2;
		// The extension case opens only.png directly here, so the two entry points are compared on
		// the same file.
		ASSERT_EQ(TEX_load_any(dir / (c.by_ext ? "only.png" : c.name), own, GL_RGB, 0, png_alpha_keep, 0, d2), 1);
		EXPECT_EQ(buf, std::vector<unsigned char>(own, own + c.size));  // the same pixels as a buffer of its own
		free(own);

		std::vector<unsigned char> small(c.size - 1, 0xEE);
		EXPECT_EQ(load(small, d), 0);
		EXPECT_EQ(small, std::vector<unsigned char>(c.size - 1, 0xEE));
	}
}

TEST_F(Readers, DdsHeadersAndChains)
{
	const uint32_t mips_flag = 0x20000, caps_mip = 0x400000 | 0x8;
	// DXT blocks cover 4 x 4 pixels, and a smaller level still takes a whole block. For 8 x 8 DXT5
	// the chain is therefore 64 + 16 + 16 + 16 bytes, and leaving out the last 16 must fail. 63 is
	// one byte short of the top level, and 127 is one short of the 128-byte header.
	struct {
		std::string bytes;
		int ok;
		unsigned format;
		int mips;
	} cases[] = {
		{fx::make_dds(4, 4, "DXT1", 0x4, 0, 0, 8), 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
		{fx::make_dds(4, 4, "DXT3", 0x4, 0, 0, 16), 1, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
		{fx::make_dds(4, 4, "DXT2", 0x4, 0, 0, 16), 0, 0, 0},
		{fx::make_dds(2, 2, nullptr, 0x41, 0, 0, 16), 1, GL_BGRA, 0},
		{fx::make_dds(2, 2, nullptr, 0x40, 0, 0, 12), 1, GL_BGR, 0},
		{fx::make_dds(2, 2, nullptr, 0x0, 0, 0, 12), 0, 0, 0},
		{fx::make_dds(8, 8, "DXT5", 0x4, mips_flag, caps_mip, 64 + 16 + 16 + 16), 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1},
		// Short data or a short chain.
		{fx::make_dds(8, 8, "DXT5", 0x4, mips_flag, caps_mip, 64 + 16 + 16), 0, 0, 0},
		{fx::make_dds(8, 8, "DXT5", 0x4, 0, 0, 63), 0, 0, 0},
		{fx::make_dds(4096, 4096, "DXT1", 0x4, 0, 0, 8), 0, 0, 0},
		{fx::make_dds(0, 4, "DXT1", 0x4, 0, 0, 8), 0, 0, 0},
		{fx::make_dds(-4, 4, "DXT1", 0x4, 0, 0, 8), 0, 0, 0},
		{fx::make_dds(4, 4, "DXT1", 0x4, 0, 0, 8).substr(0, 127), 0, 0, 0},
	};
	for (size_t i = 0; i < std::size(cases); ++i) {
		auto& c = cases[i];
		std::string p = file(c.bytes);
		xmap_class view(p, 0, 0);
		unsigned char* data = nullptr;
		TEX_image_desc d;
		float gamma = 0;
		EXPECT_EQ(TEX_load_dds(p, &view, data, d, gamma), c.ok) << i;
		if (!c.ok) continue;
		EXPECT_EQ(d.format, c.format) << i;
		EXPECT_EQ(d.has_mips, c.mips) << i;
		// The loader allocates nothing: data points into the mapped file just past the header, so
		// it must not be freed and is valid only as long as the view.
		EXPECT_EQ(data, reinterpret_cast<unsigned char*>(view.begin) + 128);
		// In these cases a file with a mipmap chain reports 1.8 and one without reports 2.2.
		EXPECT_FLOAT_EQ(gamma, c.mips ? 1.8f : 2.2f);
	}
}

TEST_F(Readers, DdsWriter)
{
	std::vector<unsigned char> px(4 * 4 * 4, 200);
	TEX_image_desc d;
	d.format = GL_RGBA;
	d.width = 4;
	d.height = 4;
	std::string p = dir / "x.dds";
	ASSERT_EQ(TEX_save_dds(p, px.data(), d), 1);
	std::string bytes = qvt::read_file(p);
	// 128 bytes of header and three levels, 4 x 4, 2 x 2 and 1 x 1, of one 16-byte DXT5 block
	// each.
	ASSERT_EQ(bytes.size(), 176u);
	EXPECT_EQ(bytes.substr(84, 4), "DXT5");
	// The low byte of the header's mipmap count, which includes the top level.
	EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 3);
	xmap_class view(p, 0, 0);
	unsigned char* data = nullptr;
	TEX_image_desc r;
	float gamma = 0;
	ASSERT_EQ(TEX_load_dds(p, &view, data, r, gamma), 1);
	EXPECT_FLOAT_EQ(gamma, 1.8f);
	EXPECT_EQ(r.has_mips, 1);
	EXPECT_EQ(r.format, unsigned(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));

	d.format = GL_RGB;
	d.width = d.height = 1;
	ASSERT_EQ(TEX_save_dds(p, px.data(), d), 1);
	bytes = qvt::read_file(p);
	// GL_RGB has no alpha and is written as DXT1, whose blocks are 8 bytes; a 1 x 1 image has a
	// single level.
	EXPECT_EQ(bytes.size(), 128u + 8);
	EXPECT_EQ(bytes.substr(84, 4), "DXT1");
	EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 1);

	g_alerts.clear();
	d.format = GL_ALPHA;
	EXPECT_EQ(TEX_save_dds(p, px.data(), d), 0);
	EXPECT_EQ(g_alerts.at(0).kind, 3);
	// Back to a format the writer accepts, so that only the missing folder can make the next call
	// fail.
	d.format = GL_RGB;
	EXPECT_EQ(TEX_save_dds(dir / "none/x.dds", px.data(), d), 0);
}

TEST_F(Readers, LoadAnyByContentAndByExtension)
{
	std::string bmp_bytes = fx::make_bmp(2, 1, {0, 0, 255, 0, 255, 0});
	std::string png_bytes = fx::make_png(rgb_3x2());
	// The shared .dat extension says nothing about the type, so the loader has to tell from the
	// content.
	file(bmp_bytes, "a.dat");
	file(png_bytes, "b.dat");
	file("neither of them", "c.dat");
	struct {
		const char* name;
		int ok, width;
	} cases[] = {{"a.dat", 1, 2}, {"b.dat", 1, 3}, {"c.dat", 0, 0}, {"missing.dat", 0, 0}};
	for (auto& c : cases) {
		unsigned char* px = nullptr;
		TEX_image_desc d;
		EXPECT_EQ(TEX_load_any(dir / c.name, px, GL_RGB, 0, png_alpha_keep, 0, d), c.ok) << c.name;
		if (c.ok) {
			EXPECT_EQ(d.width, c.width);
		}
		free(px);
	}
	// pic.tga: pic.png first, pic.bmp when that fails.
	file(bmp_bytes, "pic.bmp");
	unsigned char* px = nullptr;
	TEX_image_desc d;
	// No pic.png exists yet in this test, so the BMP is used and the width is 2.
	EXPECT_EQ(TEX_load_any_ext(dir / "pic.tga", px, GL_RGB, 0, png_alpha_keep, 0, d), 1);
	EXPECT_EQ(d.width, 2);
	free(px);
	// Without this reset the freed pointer would be passed in as if it were the caller's buffer.
	px = nullptr;
	file(png_bytes, "pic.png");
	EXPECT_EQ(TEX_load_any_ext(dir / "pic.tga", px, GL_RGB, 0, png_alpha_keep, 0, d), 1);
	// Both files are present now, and the width of 3 shows that the PNG wins.
	EXPECT_EQ(d.width, 3);
	free(px);
}
