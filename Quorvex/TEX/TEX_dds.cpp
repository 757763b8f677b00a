/*
 * Reads and writes DDS images and wraps the squish coder. TEX_load_dds only validates the header
 * and hands back a pointer into the view, so nothing is copied or decompressed there. TEX_save_dds
 * goes the other way: it expands the pixels to RGBA, flips the rows, then alternately compresses a
 * level and halves the working copy until 1 x 1 is written. Its header sets the flags the loader
 * looks for, so a saved file reads back with mipmaps and gamma 1.8.
 */
#include "Quorvex/TEX/TEX_dds.h"

#include <squish.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

namespace {
enum : uint32_t {
	DDSD_MIPMAPCOUNT = 0x20000,
	DDPF_ALPHAPIXELS = 0x1,
	DDPF_FOURCC = 0x4,
	DDPF_RGB = 0x40,
	DDSCAPS_COMPLEX = 0x8,
	DDSCAPS_MIPMAP = 0x400000,
	DDS_HEADER_BYTES = 128,
};

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put32(unsigned char* p, uint32_t v)
{
	for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Both DXT1 variants share one squish coder; a format not named here falls through to DXT5, so
// callers have to pass an S3TC format.
int squish_kind(unsigned format)
{
	if (format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) return squish::kDxt1;
	if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) return squish::kDxt3;
	return squish::kDxt5;
}
}  // namespace

int TEX_load_dds(std::string path, xmap_class* view, unsigned char*& out, TEX_image_desc& desc, float& gamma)
{
	if (!view || !view->begin) return 0;
	const unsigned char* p = reinterpret_cast<const unsigned char*>(view->cursor);
	ptrdiff_t size = view->end - view->cursor;
	// The size test comes first: the reads below go as far as byte 111 of the 128 byte header.
	if (size < DDS_HEADER_BYTES || memcmp(p, "DDS ", 4) != 0) return 0;
	uint32_t flags = le32(p + 8);
	int32_t h = static_cast<int32_t>(le32(p + 12));
	int32_t w = static_cast<int32_t>(le32(p + 16));
	uint32_t pf_flags = le32(p + 80);
	uint32_t caps1 = le32(p + 108);
	unsigned format = 0;
	if (pf_flags & DDPF_FOURCC) {
		if (!memcmp(p + 84, "DXT1", 4))
			format = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
		else if (!memcmp(p + 84, "DXT3", 4))
			format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
		else if (!memcmp(p + 84, "DXT5", 4))
			format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
		else
			return 0;
	}
	// Runs after the FourCC test, so a header with both flags set counts as uncompressed.
	if (pf_flags & DDPF_RGB) format = (pf_flags & DDPF_ALPHAPIXELS) ? GL_BGRA : GL_BGR;
	if (!format) return 0;
	if (w < 1 || h < 1) return 0;
	if (w > TEX_MAX_SIDE || h > TEX_MAX_SIDE) {
		MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, 1);
		return 0;
	}
	TEX_image_desc d;
	d.format = format;
	d.width = w;
	d.height = h;
	d.has_mips = (flags & DDSD_MIPMAPCOUNT) && (caps1 & DDSCAPS_MIPMAP) ? 1 : 0;
	// Every byte the header promises must be there.
	if (TEX_bytes_needed_for_image(d) > size - DDS_HEADER_BYTES) return 0;
	// The COMPLEX bit doubles as a gamma marker here. Outputs are assigned only from this point
	// on, so a refused file leaves gamma, desc and out as the caller had them.
	gamma = (caps1 & DDSCAPS_COMPLEX) ? 1.8f : 2.2f;
	desc = d;
	out = const_cast<unsigned char*>(p) + DDS_HEADER_BYTES;
	return 1;
}

int TEX_save_dds(std::string path, const unsigned char* pixels, const TEX_image_desc& desc)
{
	if (desc.format != GL_RGBA && desc.format != GL_RGB) {
		MACIBM_alert(0, "rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!",
			"in_desc.format == GL_RGBA || in_desc.format == GL_RGB", "TEX_save_dds", "Please report this to Corvanth.", 3);
		return 0;
	}
	if (desc.width < 1 || desc.height < 1 || !pixels) return 0;
	set_path_to_full(path);
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return 0;
	int w = desc.width, h = desc.height;
	int bpp = desc.format == GL_RGBA ? 4 : 3;
	size_t stride = static_cast<size_t>(w) * bpp + desc.row_pad;
	std::vector<unsigned char> work(static_cast<size_t>(w) * h * 4);
	for (int y = 0; y < h; ++y) {
		const unsigned char* src = pixels + static_cast<size_t>(y) * stride;
		// Rows swap ends: with h = 4, source row 0 goes to row 3. The squish coder takes RGBA,
		// hence four bytes even for RGB input.
		unsigned char* dst = work.data() + static_cast<size_t>(h - 1 - y) * w * 4;
		for (int x = 0; x < w; ++x) {
			dst[x * 4] = src[x * bpp];
			dst[x * 4 + 1] = src[x * bpp + 1];
			dst[x * 4 + 2] = src[x * bpp + 2];
			dst[x * 4 + 3] = bpp == 4 ? src[x * bpp + 3] : 255;
		}
	}
	int kind = bpp == 4 ? squish::kDxt5 : squish::kDxt1;
	int coder = kind | squish::kColourIterativeClusterFit;
	// Counts the levels the loop below writes: 256 x 64 gives 1 + 8 = 9, the last being 1 x 1.
	int levels = 1 + static_cast<int>(std::floor(std::log2(static_cast<double>(w > h ? w : h))));

	unsigned char head[DDS_HEADER_BYTES] = {};
	memcpy(head, "DDS ", 4);
	put32(head + 4, 124);
	put32(head + 8, 0x000A1007);
	put32(head + 12, h);
	put32(head + 16, w);
	put32(head + 20, squish::GetStorageRequirements(w, h, kind));
	put32(head + 28, levels);
	put32(head + 76, 32);
	put32(head + 80, DDPF_FOURCC);
	memcpy(head + 84, kind == squish::kDxt5 ? "DXT5" : "DXT1", 4);
	put32(head + 108, 0x00401008);
	bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;

	std::vector<unsigned char> blocks;
	for (;;) {
		blocks.resize(squish::GetStorageRequirements(w, h, kind));
		squish::CompressImage(work.data(), w, h, blocks.data(), coder);
		ok = ok && fwrite(blocks.data(), 1, blocks.size(), f) == blocks.size();
		if (w == 1 && h == 1) break;
		// The next level, in place: 2 x 2 boxes, or pairs along a side of 1.
		int nw = w >= 2 ? w / 2 : 1, nh = h >= 2 ? h / 2 : 1;
		// Shrinking in place works because the target index never passes a source pixel still to
		// be read, and w and h keep the old level's size until the pass is over. An odd side above
		// 1 loses its last row or column: width 5 gives 2, from columns 0 to 3.
		for (int y = 0; y < nh; ++y)
			for (int x = 0; x < nw; ++x)
				for (int c = 0; c < 4; ++c) {
					auto at = [&](int xx, int yy) { return work[(static_cast<size_t>(yy) * w + xx) * 4 + c]; };
					unsigned v;
					if (w >= 2 && h >= 2)
						v = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) >> 2;
					else if (w == 1)
						v = (at(0, 2 * y) + at(0, 2 * y + 1)) >> 1;
					else
						v = (at(2 * x, 0) + at(2 * x + 1, 0)) >> 1;
					work[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<unsigned char>(v);
				}
		w = nw;
		h = nh;
	}
	// Buffered bytes may reach the disk only at close, so its result counts too.
	if (fclose(f) != 0) ok = false;
	return ok ? 1 : 0;
}

void TEX_decode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc&, const unsigned char* blocks,
	unsigned char* pixels)
{
	squish::DecompressImage(pixels, src_desc.width, src_desc.height, blocks, squish_kind(src_desc.format));
}

// The size comes from src_desc and the block format from dst_desc; pixels must be tightly packed
// RGBA.
void TEX_encode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* pixels,
	unsigned char* blocks, TEX_s3tc_quality quality)
{
	int fit = quality == s3tc_range_fit ? squish::kColourRangeFit
		: quality == s3tc_iterative_fit ? squish::kColourIterativeClusterFit
										: squish::kColourClusterFit;
	squish::CompressImage(pixels, src_desc.width, src_desc.height, blocks, squish_kind(dst_desc.format) | fit);
}
