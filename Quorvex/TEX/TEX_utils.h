// Image descriptions, the size rule, and the in-memory image operations:
// loading by content, reduction, keying, edge cleaning, slope images,
// copying, compositing and vertical flips (S3TC blocks included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Rows are `width` pixels plus `row_pad` bytes, stored bottom-up.
struct TEX_image_desc {
	unsigned format = 0;
	int width = 0;
	int height = 0;
	int row_pad = 0;
	int has_mips = 0;  // the buffer holds every level down to 1 x 1
};

// 0 keeps the requested format; 1 adds or drops alpha to match the file;
// 2 picks RGBA, RGB or ALPHA from what the file holds.
enum png_alpha_mode { png_alpha_keep = 0, png_alpha_fit = 1, png_alpha_auto = 2 };

// Largest side any reader accepts.
enum { TEX_MAX_SIDE = 4096 };

// Bytes per pixel of an uncompressed format; 0 for one the size rule does
// not know (S3TC formats included).
int TEX_bytes_per_pixel(unsigned format);
bool TEX_is_s3tc(unsigned format);
// Bytes of the buffer, the mipmap chain included when has_mips; 0 for an
// unknown format or a side below 1.
int64_t TEX_bytes_needed_for_image(const TEX_image_desc& d);

// A BMP or PNG file chosen by its content. pixels null: a buffer is
// allocated and handed back; otherwise the image goes there, room gives that
// buffer's size in bytes and an image that does not fit is refused.
int TEX_load_any(std::string path, unsigned char*& pixels, unsigned format, int row_length,
	png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& d, size_t room = 0);
// The path with its three-letter extension replaced by ".png", then ".bmp".
int TEX_load_any_ext(std::string path, unsigned char*& pixels, unsigned format, int row_length,
	png_alpha_mode alpha_mode, int use_gamma, TEX_image_desc& d, size_t room = 0);

void TEX_downscale(TEX_image_desc& d, unsigned char* pixels, int fx, int fy);
void TEX_clean_edge(const TEX_image_desc& d, unsigned char* pixels);
void TEX_chroma_key(const TEX_image_desc& d, unsigned char* pixels, const unsigned char* key, int tolerance);
void TEX_zap_alpha(const TEX_image_desc& d, unsigned char* pixels);
void TEX_make_gradient(unsigned char* pixels, const TEX_image_desc& d, float scale);
void TEX_make_gradient(float* pixels, const TEX_image_desc& d, float scale);
int TEX_copy(const TEX_image_desc& src_d, const TEX_image_desc& dst_d, const unsigned char* src,
	unsigned char* dst, int x, int y);
void TEX_composite(const TEX_image_desc& src_d, const TEX_image_desc& dst_d, const unsigned char* src,
	unsigned char* dst, float x1, float y1, float x2, float y2);
int TEX_flip_y(const TEX_image_desc& d, unsigned char* pixels, const unsigned char* table);

// S3TC helpers of TEX_flip_y.
bool DecColor565(uint16_t& c);
bool IncColor565(uint16_t& c);
void nv_gamma_correct(unsigned char* block, const unsigned char* table);
void nv_flip_dxt5_alpha(unsigned char* block);
int nv_flip_blocks_dxtc1(unsigned char* blocks, int count, int flag, const unsigned char* table);
int nv_flip_blocks_dxtc3(unsigned char* blocks, int count, int flag, const unsigned char* table);
int nv_flip_blocks_dxtc5(unsigned char* blocks, int count, int flag, const unsigned char* table);

// Smallest power of two at or above n (1 for n below 1).
int TEX_next_pow2(int n);
