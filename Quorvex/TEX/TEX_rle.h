// Run-length packing of 32-bit pixels on a tiled canvas, so that one tile
// decodes by itself. A count word > 0 is a literal run (that many pixels
// follow), < 0 a repeat run (one pixel follows), 0 the end of the stream.
#pragma once

#include <cstdint>

#include "Quorvex/TEX/TEX_utils.h"

// Packs a 4-byte-per-pixel image no wider than the canvas; out is a new
// malloc_retry block holding exactly the stream.
void TEX_pack_image_rle(const TEX_image_desc& desc, const unsigned char* pixels, int canvas_width, int canvas_height,
	int tile, int32_t*& out);
// Region decoders: skip pixels before the first row, gap after each row,
// rows of row_length pixels written one after another. Runs are cut at row
// ends, so nothing is ever written outside the region.
void TEX_unpack_image_rle(const int32_t* stream, int skip, int gap, int row_length, int rows, uint32_t* out);
void TEX_unpack_composite_rle(const int32_t* stream, int skip, int gap, int row_length, int rows, uint32_t* out,
	int opacity);
void TEX_unpack_multi_mix_rle(const int32_t* stream_a, const int32_t* stream_b, int skip, int gap, int row_length,
	int rows, uint32_t* out, const int* w0, const int* w1, const int* w2, const int* w3, const int* bias);
void TEX_pack_rgba(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
	int count, uint32_t* out);
