// PNG files to pixel buffers laid out for upload (bottom row first), and
// pixel buffers to PNG files, through libpng.
#pragma once

#include <cstddef>
#include <string>

#include "Quorvex/TEX/TEX_utils.h"

class xmap_class;

// What the pixels of a decoded image stand for: 1 alpha only, 2 colour (the
// default), 3 and 4 normal maps named so by the file's comment.
typedef int OGL_normal_mode;

// 1 when the bytes start with the PNG signature.
bool TEX_is_png(const char* data, ptrdiff_t size);

// Decodes the PNG at the view's cursor. pixels null: a buffer is allocated
// (malloc) and handed back; otherwise the image goes there and room must
// give that buffer's size in bytes, and an image that does not fit is
// refused. row_length pads rows to that many pixels; pow2 pads both sides
// to powers of two. 1 decoded, 0 refused.
int TEX_load_png(std::string path, xmap_class* view, unsigned char*& pixels, unsigned format, int row_length,
	int pow2, png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& desc, OGL_normal_mode* normal,
	size_t room = 0);
int TEX_save_png(std::string path, const TEX_image_desc& desc, const unsigned char* pixels);
int write_png_to_disk(std::string path, int width, int height, int channels, const unsigned char* pixels);

// Removes a three-letter extension ("maps.png" -> "maps"); false when the
// path has none.
bool nuke_ext(std::string& path);
