/*
 * Turns an uncompressed 24-bit bitmap held in a mapped view into RGB, RGBA or alpha rows.
 * TEX_load_bmp reads the header through field(), refuses what it cannot take, works out the output
 * stride from the padding mode, then converts pixel by pixel, using the gamma 1.8 table for
 * colour. The header's numbers come from the file, so header fields and pixels alike are checked
 * against the end of the view. desc reports the image's own width and height, with the row padding
 * given separately.
 */
#include "Quorvex/TEX/TEX_bmp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Quorvex/TEX/TEX_gamma.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

namespace {
// Little-endian field at offset; 0 when it lies past the end.
uint32_t field(const unsigned char* base, const unsigned char* end, size_t off, int bytes)
{
	if (static_cast<size_t>(end - base) < off + bytes) return 0;
	uint32_t v = 0;
	for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | base[off + i];
	return v;
}
}  // namespace

int TEX_load_bmp(std::string path, xmap_class* view, unsigned char*& pixels, unsigned format, int row_length,
	int pow2, TEX_image_desc& desc, size_t room)
{
	int bpp = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : format == GL_ALPHA ? 1 : 0;
	if (!bpp) {
		MACIBM_alert(0, "Illegal desired format for bmp.", path, "", "", 2);
		return 0;
	}
	if (!view || !view->begin || view->cursor >= view->end) return 0;
	const unsigned char* base = reinterpret_cast<const unsigned char*>(view->cursor);
	const unsigned char* end = reinterpret_cast<const unsigned char*>(view->end);
	uint32_t offset = field(base, end, 10, 4);
	int32_t w = static_cast<int32_t>(field(base, end, 18, 4));
	int32_t h = static_cast<int32_t>(field(base, end, 22, 4));
	uint32_t depth = field(base, end, 28, 2);
	uint32_t compression = field(base, end, 30, 4);
	view->cursor += std::min<ptrdiff_t>(54, end - base);
	if (depth != 24) {
		MACIBM_alert(0, "Wrong bitmap color depth for texture!", "We need 24-bit color.", "", path, 2);
		return 0;
	}
	if (compression != 0) {
		MACIBM_alert(0, "Bitmap is compressed!", "", "", path, 2);
		return 0;
	}
	// Top-down files (a negative height) and empty ones are not taken.
	if (w < 1 || h < 1) return 0;
	if (w > TEX_MAX_SIDE || h > TEX_MAX_SIDE) {
		MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, 1);
		return 0;
	}
	desc = TEX_image_desc{};
	desc.format = format;
	desc.width = w;
	desc.height = h;
	// Padding is in bytes per output row: an RGB image 5 pixels wide with pow2 goes to 8 pixels,
	// so pad is 9 and stride 24. pow2 wins when row_length is given too.
	int64_t pad = 0, nrows = h;
	if (pow2) {
		pad = static_cast<int64_t>(bpp) * (TEX_next_pow2(w) - w);
		nrows = TEX_next_pow2(h);
	} else if (row_length) {
		if (row_length < w) return 0;
		pad = static_cast<int64_t>(bpp) * (row_length - w);
	}
	int64_t stride = static_cast<int64_t>(w) * bpp + pad;
	size_t total = static_cast<size_t>(stride * nrows);
	unsigned char* out = pixels;
	// Only a caller's buffer is measured against room, so one passed with the default room of 0 is
	// refused.
	if (out && total > room) return 0;
	if (!out) out = static_cast<unsigned char*>(malloc_retry(static_cast<unsigned>(total)));
	if (pow2 && (pad > 0 || nrows > h)) memset(out, 0, total);

	const unsigned char* g18 = TEX_gamma_18();
	bool correct = TEX_display_gamma() != 1.8f;
	// Rows in the file are rounded up to 4 bytes: 5 pixels take 15 bytes and occupy 16.
	size_t fstride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
	size_t avail = static_cast<size_t>(end - base);
	for (int32_t y = 0; y < h; ++y) {
		unsigned char* row = out + static_cast<size_t>(y) * stride;
		for (int32_t x = 0; x < w; ++x) {
			size_t at = offset + static_cast<size_t>(y) * fstride + static_cast<size_t>(x) * 3;
			if (at + 3 > avail) continue;
			unsigned b = base[at], g = base[at + 1], r = base[at + 2];
			unsigned char* px = row + static_cast<size_t>(x) * bpp;
			if (format == GL_ALPHA) {
				px[0] = static_cast<unsigned char>((b + g + r) / 3);
				continue;
			}
			// Pure magenta is the colour key for transparency. It is tested on the raw bytes,
			// before the gamma table could change them.
			if (format == GL_RGBA && r == 255 && g == 0 && b == 255) {
				px[0] = px[1] = px[2] = px[3] = 0;
				continue;
			}
			px[0] = static_cast<unsigned char>(correct ? g18[r] : r);
			px[1] = static_cast<unsigned char>(correct ? g18[g] : g);
			px[2] = static_cast<unsigned char>(correct ? g18[b] : b);
			if (format == GL_RGBA) px[3] = 255;
		}
	}
	desc.row_pad = static_cast<int>(pad);
	pixels = out;
	return 1;
}
