/*
 * Writes 8-bit RGB or RGBA pixels to a new PNG file through libpng, returning 0 for bad arguments
 * or any failure on the way.
 */
#include "Quorvex/OGL/OGL_standin.h"

#include <png.h>

#include <cstdio>

#include "Quorvex/OGL/OGL_palette.h"

int write_png_to_disk(const std::string& path, int width, int height, int channels, const unsigned char* pixels)
{
	if (width <= 0 || height <= 0 || !pixels) return 0;
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return 0;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	int ok = 0;
	// libpng reports errors by jumping back here with a nonzero value, which skips the block and
	// leaves ok at 0 while the cleanup below still runs.
	if (png && info && !setjmp(png_jmpbuf(png))) {
		png_init_io(png, f);
		png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
			channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
			PNG_FILTER_TYPE_DEFAULT);
		// The file stores the inverse of the display gamma: 2.0 is written as 0.5.
		png_set_gAMA(png, info, 1.0 / colr.gamma);
		png_write_info(png, info);
		size_t stride = static_cast<size_t>(width) * (channels == 4 ? 4 : 3);
		// The buffer holds the bottom row first; the file the top row.
		for (int row = height - 1; row >= 0; --row)
			png_write_row(png, const_cast<png_bytep>(pixels + stride * static_cast<size_t>(row)));
		png_write_end(png, nullptr);
		ok = 1;
	}
	if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
	fclose(f);
	return ok;
}
