/*
 * Turns PNG data held in memory into pixel buffers with the bottom row first, and writes such
 * buffers back to PNG files, with libpng doing the coding. TEX_load_png and TEX_save_png create
 * the libpng structs and a png_job, then hand over to decode and encode. Those two set the jump
 * point before anything else, because my_error leaves libpng by a long jump and never returns to
 * it. The callbacks reach the path and the input view through the job. Both directions reverse the
 * rows through a table of row pointers, so no pixel row has to be moved.
 */
#include "Quorvex/TEX/TEX_png.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/TEX/TEX_gamma.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

namespace {
// What the libpng callbacks need; everything a jump back must release
// lives here, in memory, so nothing is lost to registers across setjmp.
struct png_job {
	const std::string* path = nullptr;
	xmap_class* view = nullptr;
	png_structp png = nullptr;
	png_infop info = nullptr;
	png_bytep* rows = nullptr;
	unsigned char* own = nullptr;  // a buffer this call allocated
	// Used for writing only; encode closes it on both of its ways out.
	FILE* file = nullptr;
};

// libpng must not get control back from its error handler, so this shows the message and jumps to
// the setjmp in decode or encode, which does the releasing.
void my_error(png_structp png, png_const_charp msg)
{
	png_job* job = static_cast<png_job*>(png_get_error_ptr(png));
	MACIBM_alert(0, "PNG error!", msg ? msg : "", job ? *job->path : std::string(), "", 1);
	png_longjmp(png, 1);
}

void my_warning(png_structp png, png_const_charp msg)
{
	png_job* job = static_cast<png_job*>(png_get_error_ptr(png));
	xer << "PNG warning! " << (msg ? msg : "") << ", " << (job ? *job->path : std::string()) << "\n";
}

// malloc_can_fail takes a 32-bit size, so a larger request is refused before the cast: 0x100000010
// bytes would otherwise turn into a request for 16.
png_voidp my_malloc(png_structp, png_alloc_size_t size)
{
	if (size > 0xFFFFFFFFu) return nullptr;
	return malloc_can_fail(static_cast<unsigned>(size));
}

void my_free(png_structp, png_voidp p) { free(p); }

// Serves libpng from the view in place of a FILE. The cursor moves on by what was copied, so end -
// cursor is what remains; png_error does not return, which keeps the memcpy inside the view.
void my_readbuf(png_structp png, png_bytep out, png_size_t n)
{
	png_job* job = static_cast<png_job*>(png_get_io_ptr(png));
	xmap_class* v = job->view;
	if (static_cast<size_t>(v->end - v->cursor) < n) png_error(png, "PNG Read Error, overran end of buffer!");
	memcpy(out, v->cursor, n);
	v->cursor += n;
}

// Ends a read after success and failure alike. It frees job.own too, so decode must clear that
// field first when the buffer goes to the caller. A buffer passed in by the caller is never stored
// there and so outlives a failure.
void release_read(png_job& job)
{
	png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
	free(job.rows);
	job.rows = nullptr;
	free(job.own);
	job.own = nullptr;
}

// Comment text decides the normal-map kind.
int normal_from_text(png_structp png, png_infop info)
{
	png_textp text = nullptr;
	int n = 0;
	// Only text chunks read so far are listed, so a comment placed after the image data has no
	// effect.
	png_get_text(png, info, &text, &n);
	for (int i = 0; i < n; ++i) {
		if (!text[i].key || strcasecmp(text[i].key, "comment") != 0) continue;
		if (!text[i].text || !text[i].text[0]) continue;
		if (strstr(text[i].text, "NORMAL_SEPARATE_ALPHA")) return 3;
		if (strstr(text[i].text, "NORMAL_HIGH_PRECISION")) return 4;
		// The first comment with any text settles the kind; later ones are not looked at.
		return 2;
	}
	return 2;
}

// The decode proper; a libpng error jumps back into it.
int decode(png_job& job, unsigned char*& pixels, unsigned format, int row_length, int pow2,
	png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& desc, OGL_normal_mode* normal, size_t room)
{
	const std::string& path = *job.path;
	// Errors raised further down come back here. pixels still has the caller's value then, since
	// it is assigned only at the very end.
	if (setjmp(png_jmpbuf(job.png))) {
		release_read(job);
		MACIBM_alert(0, "PING-FILE ERROR!", "setjmp(png_ptr->jmpbuf", path, "", 3);
		return 0;
	}
	png_structp png = job.png;
	png_infop info = job.info;
	png_set_interlace_handling(png);
	png_set_read_fn(png, &job, my_readbuf);
	// TEX_load_png has checked the signature without moving the cursor. libpng is told that 8
	// bytes are gone and the cursor steps over them; the two must agree or the chunks are read
	// from the wrong place.
	png_set_sig_bytes(png, 8);
	job.view->cursor += 8;
	png_read_info(png, info);

	png_uint_32 w = 0, h = 0;
	int depth = 0, colour = 0;
	png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
	if (w < 1 || h < 1) {
		release_read(job);
		return 0;
	}
	if (w > TEX_MAX_SIDE || h > TEX_MAX_SIDE) {
		release_read(job);
		MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, 1);
		return 0;
	}
	desc = TEX_image_desc{};
	desc.format = format;
	desc.width = static_cast<int>(w);
	desc.height = static_cast<int>(h);

	bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
	// These calls only request transforms, which bring every source layout to 8 bits a channel;
	// they take effect at png_read_update_info.
	if (colour == PNG_COLOR_TYPE_PALETTE && depth <= 8) png_set_palette_to_rgb(png);
	if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
	if (trns) png_set_tRNS_to_alpha(png);
	if (depth == 16) png_set_strip_16(png);
	if (depth < 8) png_set_packing(png);

	bool has_alpha = (colour & PNG_COLOR_MASK_ALPHA) || trns;
	bool grey = !(colour & PNG_COLOR_MASK_COLOR);
	// The fit mode swaps RGB and RGBA to follow the file and leaves other formats alone. The auto
	// mode ignores the requested format: grey without alpha gives GL_ALPHA, and a palette without
	// tRNS gives GL_RGB because a palette counts as colour.
	if (alpha_mode == png_alpha_fit) {
		if (has_alpha && desc.format == GL_RGB) desc.format = GL_RGBA;
		if (!has_alpha && desc.format == GL_RGBA) desc.format = GL_RGB;
	} else if (alpha_mode == png_alpha_auto) {
		desc.format = has_alpha ? GL_RGBA : grey ? GL_ALPHA : GL_RGB;
	}
	// The keep mode must deliver RGBA, so an opaque file gets an alpha byte of 255. Without it the
	// rows would have 3 bytes a pixel and fail the row size test below.
	if (alpha_mode == png_alpha_keep && !has_alpha && desc.format == GL_RGBA) png_set_filler(png, 255, PNG_FILLER_AFTER);
	if (has_alpha && desc.format != GL_RGBA) png_set_strip_alpha(png);

	if (desc.format != GL_ALPHA) {
		if (grey) png_set_gray_to_rgb(png);
		if (use_gamma) {
			double file_gamma = 0.5555555555555556;
			if (!png_get_gAMA(png, info, &file_gamma)) file_gamma = 0.5555555555555556;
			png_set_gamma(png, TEX_display_gamma(), file_gamma);
		}
	} else if (!grey) {
		// Colour is reduced to one channel; the negative weights ask libpng for its default mix.
		png_set_rgb_to_gray_fixed(png, 1, -1, -1);
	}

	if (normal) {
		*normal = normal_from_text(png, info);
		if (desc.format == GL_ALPHA) *normal = 1;
	}

	int bpp;
	switch (desc.format) {
	case GL_ALPHA:
		bpp = 1;
		break;
	case GL_RGBA:
		bpp = 4;
		break;
	case GL_RGB:
	// GL_RG is decoded with three channels and loses the third in the packing loop at the end.
	case GL_RG:
		bpp = 3;
		break;
	default:
		release_read(job);
		MACIBM_alert(0, "Illegal bits per pixel", "", "", "", 3);
		return 0;
	}

	// Row layout; GL_RG is packed afterwards and so takes no padding.
	int64_t pad = 0;
	int64_t nrows = h;
	bool rg = desc.format == GL_RG;
	if (!rg && pow2) {
		// pad is in bytes. A 5 x 3 RGB image becomes 8 x 4: pad is 3 * 3 = 9, the stride 24 and
		// the total 96.
		pad = (static_cast<int64_t>(TEX_next_pow2(static_cast<int>(w))) - w) * bpp;
		nrows = TEX_next_pow2(static_cast<int>(h));
	} else if (!rg && row_length) {
		if (row_length < static_cast<int>(w)) {
			release_read(job);
			return 0;
		}
		pad = (static_cast<int64_t>(row_length) - w) * bpp;
	}
	int64_t stride = static_cast<int64_t>(w) * bpp + pad;
	size_t total = static_cast<size_t>(stride * nrows);

	png_read_update_info(png, info);
	// The transforms must leave exactly the bytes laid out above.
	if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * bpp) {
		release_read(job);
		return 0;
	}
	// total includes the padding and, for GL_RG, the third channel that is dropped later, so a 10
	// x 10 GL_RG image needs room for 300 bytes, not 200.
	if (pixels && total > room) {
		release_read(job);
		return 0;
	}
	job.rows = static_cast<png_bytep*>(malloc_can_fail(static_cast<unsigned>(sizeof(png_bytep) * h)));
	if (!job.rows) {
		release_read(job);
		return 0;
	}
	unsigned char* buf = pixels;
	if (!buf) {
		if (total > 0xFFFFFFFFu) {
			release_read(job);
			return 0;
		}
		job.own = static_cast<unsigned char*>(malloc_can_fail(static_cast<unsigned>(total)));
		if (!job.own) {
			release_read(job);
			return 0;
		}
		buf = job.own;
	}
	if (pow2 && (pad > 0 || nrows > static_cast<int64_t>(h))) memset(buf, 0, total);
	// PNG delivers the top row first, so file row 0 is pointed at buffer row h - 1. With h = 3 the
	// rows land in 2, 1, 0.
	for (png_uint_32 i = 0; i < h; ++i) job.rows[i] = buf + static_cast<size_t>(h - 1 - i) * stride;
	png_read_image(png, job.rows);

	if (rg) {
		size_t n = static_cast<size_t>(w) * h;
		// Packing in place has to run upwards: the write index 2i never gets ahead of the read
		// index 3i. With no row padding the image is one run of w * h pixels.
		for (size_t i = 0; i < n; ++i) {
			buf[2 * i] = buf[3 * i];
			buf[2 * i + 1] = buf[3 * i + 1];
		}
	}
	desc.row_pad = static_cast<int>(pad);
	desc.has_mips = 0;
	job.own = nullptr;  // handed to the caller
	release_read(job);
	pixels = buf;
	return 1;
}
}  // namespace

bool TEX_is_png(const char* data, ptrdiff_t size)
{
	return data && size >= 8 && !png_sig_cmp(reinterpret_cast<png_const_bytep>(data), 0, 8);
}

int TEX_load_png(std::string path, xmap_class* view, unsigned char*& pixels, unsigned format, int row_length,
	int pow2, png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& desc, OGL_normal_mode* normal, size_t room)
{
	png_job job;
	job.path = &path;
	job.view = view;
	// libpng 1.6 refuses to start for a caller that names an older version.
	job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, my_error, my_warning, nullptr, my_malloc, my_free);
	if (!job.png) {
		MACIBM_alert(0, "PING-FILE ERROR!", "!png_ptr", path, "", 3);
		return 0;
	}
	job.info = png_create_info_struct(job.png);
	if (!job.info) {
		release_read(job);
		MACIBM_alert(0, "PING-FILE ERROR!", "!info_ptr", path, "", 3);
		return 0;
	}
	if (!view || !view->begin || view->end - view->cursor < 8) {
		release_read(job);
		return 0;
	}
	if (!TEX_is_png(view->cursor, view->end - view->cursor)) {
		release_read(job);
		MACIBM_alert(0, "PING-FILE ERROR!", "is_png=!png_sig_cmp(png_io_buf,0,8)", path, "", 3);
		return 0;
	}
	return decode(job, pixels, format, row_length, pow2, alpha_mode, use_gamma, desc, normal, room);
}

namespace {
// Takes over job.file. After an error the file is closed but not deleted.
int encode(png_job& job, const TEX_image_desc& desc, const unsigned char* pixels, int bpp)
{
	if (setjmp(png_jmpbuf(job.png))) {
		png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
		free(job.rows);
		job.rows = nullptr;
		fclose(job.file);
		return 0;
	}
	png_structp png = job.png;
	png_infop info = job.info;
	png_init_io(png, job.file);
	png_set_filter(png, 0, PNG_FILTER_NONE);
	png_set_compression_level(png, 9);
	png_set_compression_mem_level(png, 8);
	png_set_compression_strategy(png, 0);
	png_set_compression_window_bits(png, 15);
	png_set_compression_method(png, 8);
	png_set_compression_buffer_size(png, 8192);
	png_set_gAMA(png, info, 1.0 / TEX_display_gamma());
	// One channel is written as grey, so a GL_ALPHA image comes out as a grey picture, not as
	// transparency.
	int type = bpp == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : bpp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
	png_set_IHDR(png, info, desc.width, desc.height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
		PNG_FILTER_TYPE_DEFAULT);
	// Kept in the job so that the error branch can free it when libpng fails midway.
	job.rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * desc.height));
	if (!job.rows) png_error(png, "out of memory");
	size_t stride = static_cast<size_t>(desc.width) * bpp + desc.row_pad;
	// The last buffer row goes out first, which undoes the flip made by decode.
	for (int i = 0; i < desc.height; ++i)
		job.rows[i] = const_cast<png_bytep>(pixels) + static_cast<size_t>(desc.height - 1 - i) * stride;
	png_write_info(png, info);
	png_write_image(png, job.rows);
	png_write_end(png, info);
	free(job.rows);
	job.rows = nullptr;
	png_destroy_write_struct(&job.png, &job.info);
	// Buffered data may reach the disk only at fclose, so its result decides success.
	return fclose(job.file) == 0 ? 1 : 0;
}
}  // namespace

// The format and size are checked before fopen, so a refused call does not truncate an existing
// file.
int TEX_save_png(std::string path, const TEX_image_desc& desc, const unsigned char* pixels)
{
	int bpp = desc.format == GL_RGB ? 3 : desc.format == GL_RGBA ? 4 : desc.format == GL_ALPHA ? 1 : 0;
	if (!bpp) {
		MACIBM_alert(0, "Illegal pixel format for png-write.", "", "", "", 3);
		return 0;
	}
	if (desc.width < 1 || desc.height < 1 || !pixels) return 0;
	set_path_to_full(path);
	png_job job;
	job.path = &path;
	job.file = fopen(path.c_str(), "wb");
	if (!job.file) return 0;
	job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, my_error, my_warning);
	if (!job.png) {
		fclose(job.file);
		return 0;
	}
	job.info = png_create_info_struct(job.png);
	if (!job.info) {
		png_destroy_write_struct(&job.png, nullptr);
		fclose(job.file);
		return 0;
	}
	return encode(job, desc, pixels, bpp);
}

// Any channel count but 4 is taken as RGB, so pixels must then hold 3 bytes each.
int write_png_to_disk(std::string path, int width, int height, int channels, const unsigned char* pixels)
{
	TEX_image_desc d;
	d.format = channels == 4 ? GL_RGBA : GL_RGB;
	d.width = width;
	d.height = height;
	return TEX_save_png(path, d, pixels);
}

// The dot must be exactly fourth from the end: "a.png" becomes "a", while "a.jpeg" and ".png" stay
// unchanged.
bool nuke_ext(std::string& path)
{
	if (path.size() >= 500) MACIBM_alert(0, "String too long!", path, "", "", 3);
	if (path.size() <= 4) return false;
	if (path[path.size() - 4] != '.') return false;
	path.resize(path.size() - 4);
	return true;
}
