// DDS files (S3TC-compressed or plain BGR/BGRA), the DDS writer, and the
// S3TC coder wrappers.
#pragma once

#include <string>

#include "Quorvex/TEX/TEX_utils.h"

class xmap_class;

enum TEX_s3tc_quality { s3tc_range_fit = 0, s3tc_cluster_fit = 1, s3tc_iterative_fit = 2 };

// Checks the DDS in the view; out points at its data inside the view (valid
// while the view stays open). 0 unless the view holds the header and every
// byte the header implies.
int TEX_load_dds(std::string path, xmap_class* view, unsigned char*& out, TEX_image_desc& desc, float& gamma);
// Writes an RGB (as DXT1) or RGBA (as DXT5) image with all its mipmaps.
int TEX_save_dds(std::string path, const unsigned char* pixels, const TEX_image_desc& desc);
void TEX_decode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* blocks,
	unsigned char* pixels);
void TEX_encode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* pixels,
	unsigned char* blocks, TEX_s3tc_quality quality);
