// Uncompressed 24-bit BMP files.
#pragma once

#include <cstddef>
#include <string>

#include "Quorvex/TEX/TEX_utils.h"

class xmap_class;

// Decodes the BMP at the view's cursor into format (GL_RGB, GL_RGBA or
// GL_ALPHA), rows in file order (the bottom row first). pixels null: a
// buffer is allocated and handed back; otherwise room gives its size and an
// image that does not fit is refused. row_length pads rows to that many
// pixels, pow2 pads both sides to powers of two. 1 decoded, 0 refused.
int TEX_load_bmp(std::string path, xmap_class* view, unsigned char*& pixels, unsigned format, int row_length,
	int pow2, TEX_image_desc& desc, size_t room = 0);
