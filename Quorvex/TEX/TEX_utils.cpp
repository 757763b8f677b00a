/*
 * Works out image sizes, loads PNG and BMP files by their signature, and edits pixel buffers in
 * place: shrinking, alpha clean-up, gradients, copying, blending and vertical flips. A
 * TEX_image_desc tells each routine how the bytes are laid out, and the caller owns the buffers
 * that are edited. The flips also work on S3TC data without decoding it, by reordering index bits
 * inside the blocks and then swapping whole block rows. Mip levels are taken to lie one after
 * another, each side halved down to 1, and the size calculation and the flip must walk them alike.
 */
#include "Quorvex/TEX/TEX_utils.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Quorvex/TEX/TEX_bmp.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

// Gives 8 for 5 and for 8, and 1 for anything below 2. The second test stops the shift at 1 << 30,
// before it could overflow an int.
int TEX_next_pow2(int n)
{
	int p = 1;
	while (p < n && p < (1 << 30)) p <<= 1;
	return p;
}

// Returns 0 for a format it does not know, which includes the S3TC ones, as those have no whole
// number of bytes per pixel. The _INTEGER formats are counted with 32 bits a channel.
int TEX_bytes_per_pixel(unsigned f)
{
	switch (f) {
	case GL_RED:
	case GL_ALPHA:
	case GL_COMPRESSED_ALPHA:
		return 1;
	case GL_RG:
	case GL_R16:
	case GL_R16F:
	case GL_R16I:
	case GL_ALPHA16:
	case GL_ALPHA16F_ARB:
	case GL_ALPHA16I_EXT:
	case GL_DEPTH_COMPONENT16:
		return 2;
	case GL_RGB:
	case GL_RGB8:
	case GL_BGR:
	case GL_SRGB:
	case GL_SRGB8:
	case GL_DEPTH_COMPONENT24:
		return 3;
	case GL_RGBA:
	case GL_RGBA8:
	case GL_BGRA:
	case GL_RG16:
	case GL_RG16F:
	case GL_RG16I:
	case GL_R32F:
	case GL_ALPHA32F_ARB:
	case GL_SRGB_ALPHA:
	case GL_SRGB8_ALPHA8:
	case GL_RED_INTEGER:
	case GL_ALPHA_INTEGER_EXT:
	case GL_DEPTH_COMPONENT:
	case GL_DEPTH_COMPONENT32:
		return 4;
	case GL_RGB16:
	case GL_RGB16F:
	case GL_RGB16I:
		return 6;
	case GL_RGBA16:
	case GL_RGBA16F:
	case GL_RGBA16I:
	case GL_RG32F:
	case GL_RG_INTEGER:
		return 8;
	case GL_RGB32F:
	case GL_RGB_INTEGER:
		return 12;
	case GL_RGBA32F:
	case GL_RGBA_INTEGER:
		return 16;
	default:
		return 0;
	}
}

bool TEX_is_s3tc(unsigned f)
{
	return f == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || f == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ||
		f == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT || f == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

namespace {
bool is_depth(unsigned f)
{
	return f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT16 || f == GL_DEPTH_COMPONENT24 ||
		f == GL_DEPTH_COMPONENT32;
}

// The coder's flag for a compressed format; 0 when it is not one.
int squish_flags(unsigned f)
{
	switch (f) {
	case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
	case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
	case GL_COMPRESSED_RGB:
	case GL_COMPRESSED_RGBA:
		return squish::kDxt1;
	case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
		return squish::kDxt3;
	case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
		return squish::kDxt5;
	default:
		return 0;
	}
}
}  // namespace

// Sums all levels in 64 bits; an empty image or an unknown format gives 0. Compressed sides are
// rounded up to whole 4 x 4 blocks, so small levels still cost a full block: DXT1 at 8 x 8 with
// mips is 32 + 8 + 8 + 8 = 56 bytes. row_pad is added at full size to the rows of every
// uncompressed level, but not for depth formats.
int64_t TEX_bytes_needed_for_image(const TEX_image_desc& d)
{
	if (d.width < 1 || d.height < 1) return 0;
	int sq = squish_flags(d.format);
	int bpp = TEX_bytes_per_pixel(d.format);
	if (!sq && !bpp) return 0;
	int64_t total = 0;
	int64_t w = d.width, h = d.height;
	for (;;) {
		if (sq)
			total += ((w + 3) / 4) * ((h + 3) / 4) * (sq == squish::kDxt1 ? 8 : 16);
		else if (is_depth(d.format))
			total += h * w * bpp;
		else
			total += h * (w * bpp + d.row_pad);
		// The 1 x 1 level is the last one. A side that reaches 1 first stays there while the other
		// keeps halving, so 4 x 1 is followed by 2 x 1 and 1 x 1.
		if (!d.has_mips || (w == 1 && h == 1)) break;
		w = std::max<int64_t>(1, w / 2);
		h = std::max<int64_t>(1, h / 2);
	}
	return total;
}

// The first bytes choose the decoder, not the extension, so a PNG named .bmp still loads. A file
// that did not open, is under 8 bytes or has neither signature returns 0 with pixels untouched.
int TEX_load_any(std::string path, unsigned char*& pixels, unsigned format, int row_length,
	png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& d, size_t room)
{
	xmap_class view(path, 0, 0);
	int ok = 0;
	if (view.begin && view.end - view.begin >= 8) {
		if (view.begin[0] == 'B' && view.begin[1] == 'M')
			ok = TEX_load_bmp(path, &view, pixels, format, row_length, 0, d, room);
		else if (TEX_is_png(view.begin, view.end - view.begin))
			ok = TEX_load_png(path, &view, pixels, format, row_length, 0, alpha_mode, use_gamma, d, nullptr, room);
	}
	view.close();
	return ok;
}

// The given extension is only removed, never tried: "x.jpg" looks for "x.png" and then "x.bmp".
// The second is tried after any failure of the first, not just when the file is absent.
int TEX_load_any_ext(std::string path, unsigned char*& pixels, unsigned format, int row_length,
	png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& d, size_t room)
{
	nuke_ext(path);
	if (TEX_load_any(path + ".png", pixels, format, row_length, alpha_mode, use_gamma, d, room)) return 1;
	return TEX_load_any(path + ".bmp", pixels, format, row_length, alpha_mode, use_gamma, d, room);
}

namespace {
// Rounds up: 4 gives 2 and 5 gives 3.
int ceil_log2(int n)
{
	int k = 0;
	while ((1 << k) < n) ++k;
	return k;
}
}  // namespace

// Averages blocks of fx x fy pixels into one. The shift equals the division when both factors are
// powers of two: for 2 x 2 it is 2, so 10, 20, 30 and 40 give 100 >> 2 = 25. Columns and rows that
// do not fill a block are dropped, so a width of 5 halves to 2.
void TEX_downscale(TEX_image_desc& d, unsigned char* pixels, int fx, int fy)
{
	if (fx < 1 || fy < 1 || !pixels) return;
	int bpp = d.format == GL_RGBA ? 4 : d.format == GL_RGB ? 3 : 1;
	int shift = ceil_log2(fx) + ceil_log2(fy);
	int ow = d.width / fx, oh = d.height / fy;
	size_t in_stride = static_cast<size_t>(d.width) * bpp + d.row_pad;
	// Output goes into the same buffer. This works because the write position never passes the
	// first byte of the block being read.
	unsigned char* out = pixels;
	for (int oy = 0; oy < oh; ++oy) {
		for (int ox = 0; ox < ow; ++ox) {
			for (int c = 0; c < bpp; ++c) {
				unsigned sum = 0;
				for (int y = 0; y < fy; ++y) {
					const unsigned char* row = pixels + (static_cast<size_t>(oy) * fy + y) * in_stride;
					for (int x = 0; x < fx; ++x) sum += row[(static_cast<size_t>(ox) * fx + x) * bpp + c];
				}
				*out++ = static_cast<unsigned char>(sum >> shift);
			}
		}
		// Each output row keeps the same number of padding bytes, so row_pad in the descriptor
		// stays valid.
		out += d.row_pad;
	}
	d.width = ow;
	d.height = oh;
}

// Gives fully transparent pixels the mean colour of the visible ones within two pixels, so that
// texture filtering does not pull a stray colour into the edge. The image must be RGBA without row
// padding.
void TEX_clean_edge(const TEX_image_desc& d, unsigned char* p)
{
	int w = d.width, h = d.height;
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x) {
			unsigned char* px = p + (static_cast<size_t>(y) * w + x) * 4;
			if (px[3]) continue;
			int r = 0, g = 0, b = 0, n = 0;
			for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy)
				for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx) {
					const unsigned char* q = p + (static_cast<size_t>(yy) * w + xx) * 4;
					// Filled pixels keep alpha 0 and are passed over here, so the result does not
					// depend on the order in which pixels are visited.
					if (!q[3]) continue;
					r += q[0];
					g += q[1];
					b += q[2];
					++n;
				}
			if (n) {
				px[0] = static_cast<unsigned char>(r / n);
				px[1] = static_cast<unsigned char>(g / n);
				px[2] = static_cast<unsigned char>(b / n);
			}
		}
}

void TEX_chroma_key(const TEX_image_desc& d, unsigned char* p, const unsigned char* key, int tolerance)
{
	for (int y = 0; y < d.height; ++y) {
		unsigned char* row = p + static_cast<size_t>(y) * (d.width * 4 + d.row_pad);
		for (int x = 0; x < d.width; ++x) {
			unsigned char* px = row + x * 4;
			// The distance is the sum of the three channel differences. Key 0, 255, 0 and pixel
			// 10, 250, 5 give 20, which a tolerance of 21 clears and one of 20 does not; a
			// tolerance of 0 clears nothing.
			int dist = std::abs(px[0] - key[0]) + std::abs(px[1] - key[1]) + std::abs(px[2] - key[2]);
			if (dist < tolerance) px[3] = 0;
		}
	}
}

// Blackens the colour of pixels with alpha 0, so it would undo TEX_clean_edge if run after it.
void TEX_zap_alpha(const TEX_image_desc& d, unsigned char* p)
{
	for (int y = 0; y < d.height; ++y) {
		unsigned char* row = p + static_cast<size_t>(y) * (d.width * 4 + d.row_pad);
		for (int x = 0; x < d.width; ++x)
			if (!row[x * 4 + 3]) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
	}
}

namespace {
unsigned char clamp_byte(float v)
{
	if (v < 0.0f) return 0;
	if (v > 255.0f) return 255;
	return static_cast<unsigned char>(v);
}
}  // namespace

// Reads a height from the third channel and writes the slopes to x and y into the first two. The
// heights themselves are never overwritten, which is why this can run in place.
void TEX_make_gradient(unsigned char* p, const TEX_image_desc& d, float scale)
{
	int bpp = d.format == GL_RGBA ? 4 : 3;
	size_t stride = static_cast<size_t>(d.width) * bpp + d.row_pad;
	auto h = [&](int x, int y) { return p[y * stride + static_cast<size_t>(x) * bpp + 2] / 255.0f; };
	for (int y = 0; y < d.height; ++y)
		for (int x = 0; x < d.width; ++x) {
			// The last column and row take their neighbour from the opposite side, so the result
			// tiles without a seam.
			int x1 = x + 1 == d.width ? 0 : x + 1;
			int y1 = y + 1 == d.height ? 0 : y + 1;
			float dx = (h(x1, y) - h(x, y)) * scale;
			float dy = (h(x, y1) - h(x, y)) * scale;
			unsigned char* px = p + y * stride + static_cast<size_t>(x) * bpp;
			// Slopes from -1 to 1 map to 0 to 255. Flat ground gives 127.5, cut to 127, and
			// steeper slopes are clamped.
			px[0] = clamp_byte((dx + 1.0f) * 127.5f);
			px[1] = clamp_byte((dy + 1.0f) * 127.5f);
			if (bpp == 4) px[3] = clamp_byte((dx * dx + dy * dy) * 127.5f);
		}
}

// The float form counts row_pad in floats, not bytes. It centres flat ground on 0.5, does not
// clamp, and leaves a fourth channel alone.
void TEX_make_gradient(float* p, const TEX_image_desc& d, float scale)
{
	int fpp = d.format == GL_RGBA ? 4 : 3;
	size_t stride = static_cast<size_t>(d.width) * fpp + d.row_pad;
	auto h = [&](int x, int y) { return p[y * stride + static_cast<size_t>(x) * fpp + 2]; };
	for (int y = 0; y < d.height; ++y)
		for (int x = 0; x < d.width; ++x) {
			int x1 = x + 1 == d.width ? 0 : x + 1;
			int y1 = y + 1 == d.height ? 0 : y + 1;
			float gx = (h(x1, y) - h(x, y)) * scale + 0.5f;
			float gy = (h(x, y1) - h(x, y)) * scale + 0.5f;
			float* px = p + y * stride + static_cast<size_t>(x) * fpp;
			px[0] = gx;
			px[1] = gy;
		}
}

// Copies bytes without converting or clipping, so both images need the same pixel size and the
// source must fit in the target at x, y. Returns the width copied, or the target's width when the
// source has no rows.
int TEX_copy(const TEX_image_desc& sd, const TEX_image_desc& dd, const unsigned char* src, unsigned char* dst,
	int x, int y)
{
	int sb = sd.format == GL_RGBA ? 4 : 3;
	int db = dd.format == GL_RGBA ? 4 : 3;
	size_t ss = static_cast<size_t>(sd.width) * sb + sd.row_pad;
	size_t ds = static_cast<size_t>(dd.width) * db + dd.row_pad;
	if (sd.height <= 0) return dd.width;
	for (int r = 0; r < sd.height; ++r)
		memcpy(dst + (static_cast<size_t>(y) + r) * ds + static_cast<size_t>(x) * db, src + r * ss,
			static_cast<size_t>(sd.width) * sb);
	return sd.width;
}

// Stretches the source over the rectangle x1, y1 to x2, y2 with bilinear sampling and blends it
// onto the target. Only the part inside the target is drawn, and a rectangle with its corners
// reversed draws nothing.
void TEX_composite(const TEX_image_desc& sd, const TEX_image_desc& dd, const unsigned char* src, unsigned char* dst,
	float x1, float y1, float x2, float y2)
{
	int sb = sd.format == GL_RGBA ? 4 : 3;
	int db = dd.format == GL_RGBA ? 4 : 3;
	size_t ss = static_cast<size_t>(sd.width) * sb + sd.row_pad;
	size_t ds = static_cast<size_t>(dd.width) * db + dd.row_pad;
	int xa = std::max(0, static_cast<int>(std::floor(x1))), ya = std::max(0, static_cast<int>(std::floor(y1)));
	int xb = std::min(dd.width, static_cast<int>(std::ceil(x2))), yb = std::min(dd.height, static_cast<int>(std::ceil(y2)));
	// Source pixels per target pixel: 4 pixels stretched over 0 to 8 give 0.5, so x = 3 samples u
	// = 1.5, half of pixel 1 and half of pixel 2. The other branch avoids a division by zero.
	float ku = x2 != x1 ? sd.width / (x2 - x1) : sd.width * 0.5f;
	float kv = y2 != y1 ? sd.height / (y2 - y1) : sd.height * 0.5f;
	for (int y = ya; y < yb; ++y)
		for (int x = xa; x < xb; ++x) {
			float u = ku * (x - x1), v = kv * (y - y1);
			int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
			float fu = u - iu, fv = v - iv;
			struct tap {
				int x, y;
				float w;
			} taps[4] = {{iu, iv, (1 - fu) * (1 - fv)}, {iu + 1, iv, fu * (1 - fv)}, {iu, iv + 1, (1 - fu) * fv},
				{iu + 1, iv + 1, fu * fv}};
			unsigned char* dp = dst + y * ds + static_cast<size_t>(x) * db;
			float wsum = 0.0f, col[3] = {0, 0, 0}, asum = 0.0f;
			for (tap& t : taps) {
				// Taps outside the source add no weight, so wsum falls below 1 at the border and
				// the target shows through there.
				if (t.x < 0 || t.y < 0 || t.x >= sd.width || t.y >= sd.height) continue;
				const unsigned char* sp = src + t.y * ss + static_cast<size_t>(t.x) * sb;
				float w = t.w;
				// Source alpha scales the colour only when both images have four channels;
				// otherwise the source counts as opaque.
				if (sb == 4 && db == 4) {
					asum += w * sp[3];
					w *= sp[3] / 255.0f;
				}
				wsum += w;
				for (int c = 0; c < 3; ++c) col[c] += w * sp[c];
			}
			if (db == 4) {
				float a = dp[3] + (sb == 4 ? asum : 255.0f * wsum);
				dp[3] = static_cast<unsigned char>(std::min(255.0f, a));
			}
			for (int c = 0; c < 3; ++c) dp[c] = clamp_byte(dp[c] * (1.0f - wsum) + col[c]);
		}
}

// ---- S3TC block flips -------------------------------------------------

bool DecColor565(uint16_t& c)
{
	int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
	if (g > 0)
		--g;
	else if (b > 0)
		--b;
	else if (r > 0)
		--r;
	else
		return false;
	c = static_cast<uint16_t>((r << 11) | (g << 5) | b);
	return true;
}

// The counterpart upwards: the 16-bit value always grows, and only 0xFFFF returns false.
bool IncColor565(uint16_t& c)
{
	int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
	if (g < 63)
		++g;
	else if (b < 31)
		++b;
	else if (r < 31)
		++r;
	else
		return false;
	c = static_cast<uint16_t>((r << 11) | (g << 5) | b);
	return true;
}

namespace {
// S3TC stores its colours low byte first, so they are put together by hand instead of read as a
// machine word.
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put16(unsigned char* p, uint16_t v)
{
	p[0] = static_cast<unsigned char>(v);
	p[1] = static_cast<unsigned char>(v >> 8);
}

uint16_t gamma565(uint16_t c, const unsigned char* t)
{
	int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
	// Repeats the high bits in the low ones so that full scale stays full scale: 31 becomes 255
	// and 16 becomes 132. The table must have 256 entries.
	int r8 = (r << 3) | (r >> 2), g8 = (g << 2) | (g >> 4), b8 = (b << 3) | (b >> 2);
	return static_cast<uint16_t>(((t[r8] >> 3) << 11) | ((t[g8] >> 2) << 5) | (t[b8] >> 3));
}

// Reverses the first n rows of a 4 x 4 block: colour part (8 bytes).
void flip_colour_rows(unsigned char* c, int n) { std::reverse(c + 4, c + 4 + n); }

// DXT3 alpha has 4 bits per texel, which makes two bytes per row, so rows swap as byte pairs.
void flip_dxt3_alpha_rows(unsigned char* a, int n)
{
	for (int i = 0; i < n / 2; ++i) {
		std::swap(a[2 * i], a[2 * (n - 1 - i)]);
		std::swap(a[2 * i + 1], a[2 * (n - 1 - i) + 1]);
	}
}

// The 3-bit indices take 12 bits a row and so cross byte borders. All 48 bits are gathered into
// one word, reordered in units of 12 and written back; the two alpha end values in front stay put.
void flip_dxt5_alpha_rows(unsigned char* block, int n)
{
	uint64_t bits = 0;
	for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
	uint64_t row[4];
	for (int r = 0; r < 4; ++r) row[r] = (bits >> (12 * r)) & 0xFFF;
	std::reverse(row, row + n);
	bits = 0;
	for (int r = 0; r < 4; ++r) bits |= row[r] << (12 * r);
	for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
}

// 1 when the colour block is a three-colour block that uses index 3.
int uses_transparent(const unsigned char* c)
{
	// A first colour greater than the second selects the four-colour mode, where index 3 is an
	// ordinary blend.
	if (get16(c) > get16(c + 2)) return 0;
	for (int i = 0; i < 4; ++i)
		for (int k = 0; k < 4; ++k)
			if (((c[4 + i] >> (2 * k)) & 3) == 3) return 1;
	return 0;
}

enum { kind_dxt1 = 1, kind_dxt3 = 3, kind_dxt5 = 5 };

// Flips a run of blocks by reversing their first n rows; returns the
// transparency flag for DXT1.
int flip_blocks(int kind, unsigned char* blocks, int count, int flag, const unsigned char* table, int n)
{
	int size = kind == kind_dxt1 ? 8 : 16;
	for (int i = 0; i < count; ++i) {
		unsigned char* b = blocks + static_cast<size_t>(i) * size;
		// DXT3 and DXT5 blocks start with 8 bytes of alpha; the colour part follows.
		unsigned char* colour = kind == kind_dxt1 ? b : b + 8;
		if (kind == kind_dxt3) flip_dxt3_alpha_rows(b, n);
		if (kind == kind_dxt5) flip_dxt5_alpha_rows(b, n);
		flip_colour_rows(colour, n);
		if (table) nv_gamma_correct(colour, table);
		// The flag is only ever set here, so it carries over from one call to the next through the
		// flag argument.
		if (kind == kind_dxt1 && uses_transparent(colour)) flag = 1;
	}
	return flag;
}
}  // namespace

// Applies the table to a block's two end colours while keeping its colour mode, which hangs on
// their order. The order can turn even with a rising table: when two reds become equal, green
// decides the comparison.
void nv_gamma_correct(unsigned char* block, const unsigned char* table)
{
	uint16_t c0 = get16(block), c1 = get16(block + 2);
	bool four = c0 > c1;
	uint16_t n0 = gamma565(c0, table), n1 = gamma565(c1, table);
	// Equal colours would switch a four-colour block to three colours, so one is nudged up, or the
	// other down if the first is already white.
	if (n0 == n1) {
		if (four)
			IncColor565(n0) || DecColor565(n1);
		else
			DecColor565(n0) || IncColor565(n1);
	}
	bool keeps = four ? n0 > n1 : n0 <= n1;
	if (keeps) {
		put16(block, n0);
		put16(block + 2, n1);
		return;
	}
	// Swapping the end colours restores the order, and the indices must follow. In four-colour
	// mode 0 and 1 trade places, as do the blends 2 and 3: index byte 0xE4 becomes 0xB1. In
	// three-colour mode the midpoint 2 and the transparent 3 stay, giving 0xE1.
	put16(block, n1);
	put16(block + 2, n0);
	for (int i = 0; i < 4; ++i) {
		unsigned char out = 0;
		for (int k = 0; k < 4; ++k) {
			int idx = (block[4 + i] >> (2 * k)) & 3;
			static const int map4[4] = {1, 0, 3, 2};
			static const int map3[4] = {1, 0, 2, 3};
			idx = four ? map4[idx] : map3[idx];
			out = static_cast<unsigned char>(out | (idx << (2 * k)));
		}
		block[4 + i] = out;
	}
}

void nv_flip_dxt5_alpha(unsigned char* block) { flip_dxt5_alpha_rows(block, 4); }

int nv_flip_blocks_dxtc1(unsigned char* b, int count, int flag, const unsigned char* t)
{
	return flip_blocks(kind_dxt1, b, count, flag, t, 4);
}
int nv_flip_blocks_dxtc3(unsigned char* b, int count, int flag, const unsigned char* t)
{
	return flip_blocks(kind_dxt3, b, count, flag, t, 4);
}
int nv_flip_blocks_dxtc5(unsigned char* b, int count, int flag, const unsigned char* t)
{
	return flip_blocks(kind_dxt5, b, count, flag, t, 4);
}

// Flips every level in place and, if table is not null, runs the colours through it on the way.
// Returns 1 when a DXT1 block uses the transparent index, otherwise 0. An unsupported format is
// refused before any pixel is touched.
int TEX_flip_y(const TEX_image_desc& d, unsigned char* pixels, const unsigned char* table)
{
	int kind = 0;
	switch (d.format) {
	case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
	case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
		kind = kind_dxt1;
		break;
	case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
		kind = kind_dxt3;
		break;
	case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
		kind = kind_dxt5;
		break;
	case GL_RGB:
	case GL_BGR:
	case GL_RGBA:
	case GL_BGRA:
	case GL_ALPHA:
		break;
	default:
		MACIBM_alert(0, "Illegal format!", "", "", "", 3);
		return 0;
	}
	int flag = 0;
	int w = d.width, h = d.height;
	unsigned char* level = pixels;
	std::vector<unsigned char> tmp;
	for (;;) {
		if (w < 1 || h < 1) break;
		if (kind) {
			int size = kind == kind_dxt1 ? 8 : 16;
			int bw = (w + 3) / 4, bh = (h + 3) / 4;
			size_t row_bytes = static_cast<size_t>(bw) * size;
			if (h < 4) {
				// One block row: only its h texel rows exist.
				flag = flip_blocks(kind, level, bw, flag, table, h);
			} else {
				tmp.resize(row_bytes);
				// Block rows trade places from the outside in, and each is also flipped inside. At
				// 8 x 8 in DXT1 there are two rows of 16 bytes, which swap once.
				for (int i = 0; i < bh / 2; ++i) {
					unsigned char* top = level + static_cast<size_t>(bh - 1 - i) * row_bytes;
					unsigned char* bot = level + static_cast<size_t>(i) * row_bytes;
					flag = flip_blocks(kind, top, bw, flag, table, 4);
					flag = flip_blocks(kind, bot, bw, flag, table, 4);
					memcpy(tmp.data(), top, row_bytes);
					memcpy(top, bot, row_bytes);
					memcpy(bot, tmp.data(), row_bytes);
				}
				// A middle block row stays where it is but still needs its texels flipped; a level
				// 4 high consists of just this row.
				if (bh % 2) flag = flip_blocks(kind, level + static_cast<size_t>(bh / 2) * row_bytes, bw, flag, table, 4);
			}
			level += row_bytes * bh;
		} else {
			int bpp = d.format == GL_ALPHA ? 1 : (d.format == GL_RGB || d.format == GL_BGR) ? 3 : 4;
			size_t stride = static_cast<size_t>(w) * bpp + d.row_pad;
			// Only the first three channels go through the table, so alpha keeps its values, and
			// GL_ALPHA images are left out altogether.
			if (table && bpp > 1)
				for (int y = 0; y < h; ++y)
					for (int x = 0; x < w; ++x)
						for (int c = 0; c < 3; ++c) {
							unsigned char& v = level[y * stride + static_cast<size_t>(x) * bpp + c];
							v = table[v];
						}
			tmp.resize(stride);
			// With an odd height the middle row is already in place and the loop does not reach
			// it.
			for (int y = 0; y < h / 2; ++y) {
				unsigned char* a = level + y * stride;
				unsigned char* b = level + (h - 1 - y) * stride;
				memcpy(tmp.data(), a, stride);
				memcpy(a, b, stride);
				memcpy(b, tmp.data(), stride);
			}
			level += stride * h;
		}
		if (!d.has_mips || (w == 1 && h == 1)) break;
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
	}
	return flag;
}
