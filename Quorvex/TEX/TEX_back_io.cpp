/*
 * Adapts the PNG reader, the run-length packer and the texture manager to the function pointers in
 * OGL_back_io. TEX_register_back_io fills that table and has to run before these functions can be
 * reached through it. Packed images made by pack are read by unpack and released by free_packed.
 */
#include "Quorvex/TEX/TEX_back_io.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/TEX/TEX_rle.h"
#include "Quorvex/TEX/TEX_utils.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/xmap.h"

namespace {

// Most significant byte first, whatever the machine's own order: bytes 0, 0, 4, 0 give 1024.
uint32_t be32(const char* p)
{
	const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
	return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// From the header chunk alone, so that a picture too large for the canvas
// is refused before anything is decoded.
bool png_size(const std::string& path, int* w, int* h)
{
	xmap_class view(path, 0, 0);
	// 24 bytes cover the 8-byte signature, the chunk's length and type, and the width and height
	// at offsets 16 and 20.
	bool ok = view.begin && view.end - view.begin >= 24 && TEX_is_png(view.begin, 8) &&
		std::string(view.begin + 12, 4) == "IHDR";
	if (ok) {
		uint32_t pw = be32(view.begin + 16), ph = be32(view.begin + 20);
		// Compared while still unsigned, so a huge value cannot turn negative in the cast to int.
		ok = pw >= 1 && ph >= 1 && pw <= TEX_MAX_SIDE && ph <= TEX_MAX_SIDE;
		if (ok) {
			*w = int(pw);
			*h = int(ph);
		}
	}
	view.close();
	return ok;
}

// Straight into the caller's buffer, which is the scratch image.
bool png_rgba(const std::string& path, unsigned char* dst, int row_pixels)
{
	TEX_image_desc d;
	unsigned char* pixels = dst;
	return TEX_load_any(path, pixels, GL_RGBA, row_pixels, png_alpha_keep, 0, d, SCRATCH_BYTES) &&
		d.format == GL_RGBA;
}

void* pack(const unsigned char* canvas, int w, int h, int tile)
{
	TEX_image_desc d;
	d.format = GL_RGBA;
	d.width = w;
	d.height = h;
	// The caller owns the packed block and gives it back through free_packed.
	int32_t* out = nullptr;
	TEX_pack_image_rle(d, canvas, w, h, tile, out);
	return out;
}

void unpack(void* packed, int skip, int gap, int row_len, int rows, unsigned char* out)
{
	TEX_unpack_image_rle(static_cast<const int32_t*>(packed), skip, gap, row_len, rows,
		reinterpret_cast<uint32_t*>(out));
}

void free_packed(void* packed) { free(packed); }

bool slot_loaded(int slot) { return tman.tex_loaded(slot); }

void slot_from_scratch(int slot, const char* name) { tman.load_texture(tex_fail_alert, slot, 1538, 2, name); }

}  // namespace

void TEX_register_back_io()
{
	OGL_back_io.image_size = png_size;
	OGL_back_io.load_rgba = png_rgba;
	OGL_back_io.pack = pack;
	OGL_back_io.unpack = unpack;
	OGL_back_io.free_packed = free_packed;
	OGL_back_io.slot_loaded = slot_loaded;
	OGL_back_io.load_slot_from_scratch = slot_from_scratch;
}
