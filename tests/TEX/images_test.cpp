// qv-test: gfx qv_TEX
// Image descriptions, the size rule, the in-memory operations, the S3TC
// block flips and the run-length coding.
#include <gtest/gtest.h>

#include <squish.h>

#include <cstdlib>
#include <vector>

#include "Quorvex/TEX/TEX_dds.h"
#include "Quorvex/TEX/TEX_gamma.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/TEX/TEX_rle.h"
#include "Quorvex/TEX/TEX_utils.h"
#include "TEX/tex_fixtures.h"

namespace {
TEX_image_desc desc(unsigned format, int w, int h, int pad = 0, int mips = 0)
{
	TEX_image_desc d;
	d.format = format;
	d.width = w;
	d.height = h;
	d.row_pad = pad;
	d.has_mips = mips;
	return d;
}
}  // namespace

TEST(TexSizes, TableOfFormats)
{
	struct {
		TEX_image_desc d;
		int64_t bytes;
	} cases[] = {
		{desc(GL_RGBA, 256, 256), 262144},
		{desc(GL_RGBA, 256, 256, 0, 1), 349524},
		{desc(GL_RGB, 4, 1, 4), 16},
		{desc(GL_DEPTH_COMPONENT24, 4, 1, 4), 12},
		{desc(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 64, 64), 4096},
		{desc(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 64, 64), 2048},
		{desc(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 0, 1), 48},
		{desc(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 1), 8},
		{desc(GL_ALPHA, 3, 5), 15},
		{desc(GL_RGBA32F, 2, 2), 64},
		{desc(GL_RGB, 2, 1, 0, 1), 9},  // 2 x 1 then 1 x 1
		{desc(0x1234, 4, 4), 0},
		{desc(GL_RGBA, 0, 4), 0},
		{desc(GL_RGBA, 4096, 4096), int64_t(4096) * 4096 * 4},
	};
	for (auto& c : cases) EXPECT_EQ(TEX_bytes_needed_for_image(c.d), c.bytes) << std::hex << c.d.format;
}

TEST(TexDownscale, AveragesBlocksAndShrinksTheDescription)
{
	TEX_image_desc d = desc(GL_RGB, 2, 2);
	unsigned char px[12] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
	TEX_downscale(d, px, 2, 2);
	EXPECT_EQ(px[0], 25);
	EXPECT_EQ(d.width, 1);
	EXPECT_EQ(d.height, 1);

	// 4 x 2 RGBA with a padded row, by 2 x 1: rows stay, padding kept.
	TEX_image_desc e = desc(GL_RGBA, 4, 2, 4);
	std::vector<unsigned char> p(2 * 20, 0);
	for (int y = 0; y < 2; ++y)
		for (int x = 0; x < 4; ++x) p[y * 20 + x * 4] = static_cast<unsigned char>(10 * (x + 4 * y));
	TEX_downscale(e, p.data(), 2, 1);
	EXPECT_EQ(e.width, 2);
	EXPECT_EQ(p[0], 5);        // (0 + 10) / 2
	EXPECT_EQ(p[4], 25);       // (20 + 30) / 2
	EXPECT_EQ(p[8 + 4], 45);   // second row, after 4 bytes of padding
	EXPECT_EQ(p[8 + 4 + 4], 65);
}

TEST(TexCleanEdge, SpreadsTheOpaqueColourTwoPixels)
{
	const int n = 7;
	std::vector<unsigned char> p(n * n * 4, 0);
	auto at = [&](int x, int y) { return &p[(y * n + x) * 4]; };
	at(3, 3)[0] = 255;
	at(3, 3)[3] = 255;
	TEX_clean_edge(desc(GL_RGBA, n, n), p.data());
	for (int y = 0; y < n; ++y)
		for (int x = 0; x < n; ++x) {
			bool near = std::abs(x - 3) <= 2 && std::abs(y - 3) <= 2;
			EXPECT_EQ(at(x, y)[0], near ? 255 : 0) << x << "," << y;
			if (x != 3 || y != 3) {
				EXPECT_EQ(at(x, y)[3], 0);
			}
		}
}

TEST(TexKeys, ChromaKeyAndZapAlpha)
{
	unsigned char p[8] = {250, 0, 250, 255, 10, 10, 10, 255};
	unsigned char key[3] = {255, 0, 255};
	TEX_chroma_key(desc(GL_RGBA, 2, 1), p, key, 11);
	EXPECT_EQ(p[3], 0);
	EXPECT_EQ(p[7], 255);
	TEX_zap_alpha(desc(GL_RGBA, 2, 1), p);
	EXPECT_EQ(p[0] + p[1] + p[2], 0);
	EXPECT_EQ(p[4], 10);
}

TEST(TexGradient, SlopeOfTheBlueChannelWraps)
{
	// 2 x 1 RGB with heights 0 and 255: dx at x 0 is +1, at x 1 wraps to -1.
	unsigned char p[6] = {0, 0, 0, 0, 0, 255};
	TEX_make_gradient(p, desc(GL_RGB, 2, 1), 1.0f);
	EXPECT_EQ(p[0], 255);
	EXPECT_EQ(p[3], 0);
	EXPECT_EQ(p[1], 127);  // dy 0
	EXPECT_EQ(p[5], 255);  // blue keeps the height
}

TEST(TexCopyComposite, PasteAndBlend)
{
	unsigned char src[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	std::vector<unsigned char> dst(4 * 4 * 3, 0);
	EXPECT_EQ(TEX_copy(desc(GL_RGB, 2, 2), desc(GL_RGB, 4, 4), src, dst.data(), 1, 2), 2);
	EXPECT_EQ(dst[(2 * 4 + 1) * 3], 1);
	EXPECT_EQ(dst[(3 * 4 + 2) * 3 + 2], 12);

	// An opaque 1 x 1 source stretched over a 2 x 2 RGBA destination.
	unsigned char one[4] = {200, 100, 50, 255};
	std::vector<unsigned char> d(2 * 2 * 4, 0);
	TEX_composite(desc(GL_RGBA, 1, 1), desc(GL_RGBA, 2, 2), one, d.data(), 0, 0, 2, 2);
	EXPECT_EQ(d[0], 200);
	EXPECT_EQ(d[3], 255);
}

TEST(TexFlip, RowsAndGamma)
{
	const unsigned char* g18 = TEX_gamma_18();
	EXPECT_EQ(g18[1], 3);
	EXPECT_EQ(g18[64], 82);
	EXPECT_EQ(g18[128], 145);
	EXPECT_EQ(g18[255], 255);
	for (int i = 0; i < 256; ++i) ASSERT_EQ(TEX_gamma_22()[i], i);

	unsigned char p[2 * 2 * 4] = {1, 0, 0, 9, 2, 0, 0, 9, 64, 0, 0, 7, 4, 0, 0, 7};
	TEX_flip_y(desc(GL_RGBA, 2, 2), p, g18);
	EXPECT_EQ(p[0], 82);   // old top row, gamma-corrected, now first
	EXPECT_EQ(p[3], 7);    // alpha untouched
	EXPECT_EQ(p[8], 3);
	unsigned char a[3] = {1, 2, 3};
	TEX_flip_y(desc(GL_ALPHA, 1, 3), a, g18);
	EXPECT_EQ(a[0], 3);
	EXPECT_EQ(a[2], 1);
}

namespace {
// An image of distinct colours per 4 x 4 block row, compressed.
std::vector<unsigned char> dxt_image(int w, int h, int kind, std::vector<unsigned char>& rgba)
{
	rgba.assign(static_cast<size_t>(w) * h * 4, 0);
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x) {
			unsigned char* p = &rgba[(y * w + x) * 4];
			p[0] = static_cast<unsigned char>(y * 255 / (h > 1 ? h - 1 : 1));
			p[1] = static_cast<unsigned char>(x * 40);
			p[2] = static_cast<unsigned char>(255 - y * 30);
			p[3] = static_cast<unsigned char>(y * 60);
		}
	std::vector<unsigned char> blocks(squish::GetStorageRequirements(w, h, kind));
	squish::CompressImage(rgba.data(), w, h, blocks.data(), kind | squish::kColourRangeFit);
	return blocks;
}
std::vector<unsigned char> decode(const std::vector<unsigned char>& blocks, int w, int h, int kind)
{
	std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
	squish::DecompressImage(out.data(), w, h, blocks.data(), kind);
	return out;
}
}  // namespace

// A flipped compressed image decodes to the flipped decode of the original,
// for even and odd block-row counts and for levels under four rows.
TEST(TexFlip, S3tcLevelsFlipWhole)
{
	struct {
		int w, h, kind;
		unsigned format;
	} cases[] = {
		{8, 8, squish::kDxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
		{8, 12, squish::kDxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
		{4, 12, squish::kDxt3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
		{8, 12, squish::kDxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
		{4, 2, squish::kDxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
		{4, 3, squish::kDxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
		{8, 1, squish::kDxt3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
	};
	for (auto& c : cases) {
		std::vector<unsigned char> rgba;
		auto blocks = dxt_image(c.w, c.h, c.kind, rgba);
		auto before = decode(blocks, c.w, c.h, c.kind);
		TEX_flip_y(desc(c.format, c.w, c.h), blocks.data(), nullptr);
		auto after = decode(blocks, c.w, c.h, c.kind);
		for (int y = 0; y < c.h; ++y)
			for (int x = 0; x < c.w * 4; ++x)
				ASSERT_EQ(after[y * c.w * 4 + x], before[(c.h - 1 - y) * c.w * 4 + x])
					<< c.w << "x" << c.h << " kind " << c.kind << " at " << x << "," << y;
	}
}

TEST(TexFlip, GammaKeepsTheBlockModeAndReportsTransparency)
{
	// A four-colour block whose endpoints meet after the table: still
	// four-colour, and indices remapped to decode the same ends.
	unsigned char table[256];
	for (int i = 0; i < 256; ++i) table[i] = 128;
	unsigned char b[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};  // c0 red > c1 blue
	nv_gamma_correct(b, table);
	uint16_t c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
	EXPECT_GT(c0, c1);

	// Swapped ends after the table: indices 0<->1 and 2<->3 in four-colour mode.
	unsigned char invert[256];
	for (int i = 0; i < 256; ++i) invert[i] = static_cast<unsigned char>(255 - i);
	unsigned char s[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};  // white > black, indices 0,1,2,3
	nv_gamma_correct(s, invert);
	EXPECT_EQ(s[0] | (s[1] << 8), 0xFFFF);
	EXPECT_EQ(s[2] | (s[3] << 8), 0x0000);
	EXPECT_EQ(s[4], 0xB1);  // 1,0,3,2

	uint16_t white = 0xFFFF, black = 0;
	EXPECT_FALSE(IncColor565(white));
	EXPECT_FALSE(DecColor565(black));
	uint16_t g = 0x07E0;  // green at 63 -> blue steps
	EXPECT_TRUE(IncColor565(g));
	EXPECT_EQ(g, 0x07E1);

	// A three-colour DXT1 block using index 3 reports transparency.
	unsigned char t[8] = {0x00, 0x00, 0xFF, 0xFF, 0x03, 0, 0, 0};
	EXPECT_NE(TEX_flip_y(desc(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4), t, nullptr), 0);
	unsigned char o[8] = {0xFF, 0xFF, 0x00, 0x00, 0x03, 0, 0, 0};
	EXPECT_EQ(TEX_flip_y(desc(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4), o, nullptr), 0);
}

TEST(TexFlip, IllegalFormatAlerts)
{
	g_alerts.clear();
	unsigned char p[8] = {};
	TEX_flip_y(desc(GL_RG, 2, 2), p, nullptr);
	ASSERT_EQ(g_alerts.size(), 1u);
	EXPECT_EQ(g_alerts[0].t1, "Illegal format!");
	EXPECT_EQ(g_alerts[0].kind, 3);
}

TEST(TexS3tc, EncodeDecodeRoundTrip)
{
	std::vector<unsigned char> px(8 * 8 * 4);
	for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : 200;
	std::vector<unsigned char> blocks(squish::GetStorageRequirements(8, 8, squish::kDxt5));
	TEX_encode_s3tc(desc(GL_RGBA, 8, 8), desc(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8), px.data(), blocks.data(),
		s3tc_cluster_fit);
	std::vector<unsigned char> back(px.size());
	TEX_decode_s3tc(desc(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8), desc(GL_RGBA, 8, 8), blocks.data(), back.data());
	for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(back[i], px[i], 4) << i;
}

// ---- run-length coding ---------------------------------------------------

namespace {
std::vector<int32_t> pack(const std::vector<uint32_t>& px, int w, int h, int canvas, int tile)
{
	TEX_image_desc d = desc(GL_RGBA, w, h);
	int32_t* out = nullptr;
	TEX_pack_image_rle(d, reinterpret_cast<const unsigned char*>(px.data()), canvas, canvas, tile, out);
	// The stream ends at the first 0 count; walk the runs to find it.
	std::vector<int32_t> words;
	size_t i = 0;
	while (out[i] != 0) {
		int32_t c = out[i];
		size_t n = c > 0 ? c + 1 : 2;
		words.insert(words.end(), out + i, out + i + n);
		i += n;
	}
	words.push_back(0);
	free(out);
	return words;
}
}  // namespace

TEST(TexRle, PacksSegmentsAsTheRulesSay)
{
	const uint32_t P = 0x11223344, Q = 0x55, R = 0x66;
	EXPECT_EQ(pack({P}, 1, 1, 4, 2), (std::vector<int32_t>{1, int32_t(P), -1, 0, -2, 0, 0}));
	struct {
		std::vector<uint32_t> seg;
		std::vector<int32_t> words;
	} cases[] = {
		{{P, P, P, Q}, {-3, int32_t(P), 1, int32_t(Q)}},
		{{P, Q, Q, Q, Q, R}, {1, int32_t(P), -4, int32_t(Q), 1, int32_t(R)}},
		{{P, P, Q, Q}, {4, int32_t(P), int32_t(P), int32_t(Q), int32_t(Q)}},
	};
	for (auto& c : cases) {
		int n = static_cast<int>(c.seg.size());
		auto words = pack(c.seg, n, 1, n, n);
		c.words.push_back(0);
		EXPECT_EQ(words, c.words);
	}
}

TEST(TexRle, TilesDecodeByThemselves)
{
	// A 5 x 3 image on an 8 x 8 canvas in tiles of 4.
	const int w = 5, h = 3, canvas = 8, tile = 4;
	std::vector<uint32_t> px(w * h);
	for (int i = 0; i < w * h; ++i) px[i] = (i % 3 == 0) ? 7u : 100u + i;
	TEX_image_desc d = desc(GL_RGBA, w, h);
	int32_t* s = nullptr;
	TEX_pack_image_rle(d, reinterpret_cast<const unsigned char*>(px.data()), canvas, canvas, tile, s);
	for (int ty = 0; ty < 2; ++ty)
		for (int tx = 0; tx < 2; ++tx) {
			std::vector<uint32_t> out(tile * tile, 0xDEADBEEF);
			TEX_unpack_image_rle(s, ty * tile * canvas + tx * tile, canvas - tile, tile, tile, out.data());
			for (int y = 0; y < tile; ++y)
				for (int x = 0; x < tile; ++x) {
					int ix = tx * tile + x, iy = ty * tile + y;
					uint32_t want = (ix < w && iy < h) ? px[iy * w + ix] : 0;
					ASSERT_EQ(out[y * tile + x], want) << tx << "," << ty << " " << x << "," << y;
				}
		}
	// The end word met while skipping gives zeros.
	std::vector<uint32_t> two = {1, 2, 3, 4};
	int32_t* s2 = nullptr;
	TEX_pack_image_rle(desc(GL_RGBA, 2, 2), reinterpret_cast<const unsigned char*>(two.data()), 4, 4, 2, s2);
	std::vector<uint32_t> out(4, 9);
	TEX_unpack_image_rle(s2, 10, 2, 2, 2, out.data());
	EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 0, 0}));
	free(s);
	free(s2);
}

TEST(TexRle, CompositeBlendsAndSkipsBlankRuns)
{
	const uint32_t src = 0xFF102030;  // alpha 255
	std::vector<uint32_t> px = {src, 0, 0, 0};
	int32_t* s = nullptr;
	TEX_pack_image_rle(desc(GL_RGBA, 4, 1), reinterpret_cast<const unsigned char*>(px.data()), 4, 4, 4, s);
	std::vector<uint32_t> out = {0x00AABBCC, 0x11223344, 0x11223344, 0x11223344};
	TEX_unpack_composite_rle(s, 0, 0, 4, 1, out.data(), 256);
	EXPECT_EQ(out[0], src);
	EXPECT_EQ(out[1], 0x11223344u);  // a repeat run of 0 leaves it
	std::vector<uint32_t> same = out;
	TEX_unpack_composite_rle(s, 0, 0, 4, 1, out.data(), 0);
	EXPECT_EQ(out, same);
	free(s);
}

// Hostile streams: runs that cross row ends, counts of INT32_MIN, regions
// that do not line up with the runs. Nothing is written past the region:
// a guard zone after it stays as it was.
TEST(TexRle, MisalignedStreamsStayInsideTheRegion)
{
	const uint32_t guard = 0xA5A5A5A5;
	std::vector<std::vector<int32_t>> streams = {
		{-100, 5, 0},
		{7, 1, 2, 3, 4, 5, 6, 7, -9, 3, 0},
		{3, 1, 2, 3, INT32_MIN, 4, 0},
		{INT32_MIN, 0},
		{-2147483647, 8, 0},
	};
	for (auto& st : streams)
		for (int skip : {0, 1, 3})
			for (int gap : {0, 2}) {
				std::vector<uint32_t> out(3 * 2 + 16, guard);
				TEX_unpack_image_rle(st.data(), skip, gap, 3, 2, out.data());
				for (size_t i = 6; i < out.size(); ++i) ASSERT_EQ(out[i], guard);
				std::vector<uint32_t> comp(3 * 2 + 16, guard);
				TEX_unpack_composite_rle(st.data(), skip, gap, 3, 2, comp.data(), 256);
				for (size_t i = 6; i < comp.size(); ++i) ASSERT_EQ(comp[i], guard);
				int w[4] = {256, 0, 0, 0}, z[4] = {0, 0, 0, 0};
				std::vector<uint32_t> mix(3 * 2 + 16, guard);
				TEX_unpack_multi_mix_rle(st.data(), st.data(), skip, gap, 3, 2, mix.data(), w, z, z, z, z);
				for (size_t i = 6; i < mix.size(); ++i) ASSERT_EQ(mix[i], guard);
			}
	// A long repeat run is cut at the row end and goes on in the next row.
	std::vector<int32_t> st = {-5, 9, 0};
	std::vector<uint32_t> out(6, guard);
	TEX_unpack_image_rle(st.data(), 0, 0, 3, 2, out.data());
	EXPECT_EQ(out, (std::vector<uint32_t>{9, 9, 9, 9, 9, 0}));
}

TEST(TexRle, PackRgbaInterleavesPlanes)
{
	unsigned char r[2] = {1, 2}, b[2] = {5, 6};
	uint32_t out[2];
	TEX_pack_rgba(r, nullptr, b, nullptr, 2, out);
	EXPECT_EQ(out[0], 0x00050001u);
	EXPECT_EQ(out[1], 0x00060002u);
}
