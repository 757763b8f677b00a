// Test fixtures for the image readers: a recording alert (so that a reader's
// alert returns, as the rulings ask, instead of ending the test), and
// in-memory PNG, BMP and DDS files built byte by byte.
// Include in exactly one source file of a test program.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Quorvex/objects/alrt.h"

struct recorded_alert {
	std::string t1, t2, t3, t4;
	int kind;
};
std::vector<recorded_alert> g_alerts;

void __MACIBM_alert(int, const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
	int kind, const char*, int)
{
	g_alerts.push_back({t1, t2, t3, t4, kind});
}

namespace fx {

struct png_spec {
	int width = 1, height = 1;
	int colour = PNG_COLOR_TYPE_RGB;  // libpng colour type
	int depth = 8;
	std::vector<unsigned char> rows;  // file rows, top first, packed as the type says
	std::vector<png_color> palette;
	std::vector<unsigned char> trns;  // palette alphas
	double gama = 0;                  // 0: no gAMA chunk
	std::string comment;              // a "Comment" text chunk when not empty
};

inline void write_bytes(png_structp png, png_bytep data, png_size_t n)
{
	auto* out = static_cast<std::string*>(png_get_io_ptr(png));
	out->append(reinterpret_cast<const char*>(data), n);
}
inline void flush_none(png_structp) {}

inline std::string make_png(const png_spec& s)
{
	std::string out;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return std::string();
	}
	png_set_write_fn(png, &out, write_bytes, flush_none);
	png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
		PNG_FILTER_TYPE_DEFAULT);
	if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
	if (!s.trns.empty())
		png_set_tRNS(png, info, const_cast<png_bytep>(s.trns.data()), static_cast<int>(s.trns.size()), nullptr);
	if (s.gama > 0) png_set_gAMA(png, info, s.gama);
	png_text text;
	memset(&text, 0, sizeof text);
	if (!s.comment.empty()) {
		text.compression = PNG_TEXT_COMPRESSION_NONE;
		text.key = const_cast<char*>("Comment");
		text.text = const_cast<char*>(s.comment.c_str());
		png_set_text(png, info, &text, 1);
	}
	png_write_info(png, info);
	size_t stride = s.rows.size() / s.height;
	for (int y = 0; y < s.height; ++y) png_write_row(png, const_cast<png_bytep>(s.rows.data() + y * stride));
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return out;
}

inline void put32(std::string& s, size_t at, uint32_t v)
{
	for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
inline void put16(std::string& s, size_t at, uint16_t v)
{
	s[at] = static_cast<char>(v);
	s[at + 1] = static_cast<char>(v >> 8);
}

// A 24-bit BMP; pixels are B, G, R triples in file order (bottom row first).
inline std::string make_bmp(int w, int h, const std::vector<unsigned char>& bgr, int depth = 24)
{
	size_t stride = (static_cast<size_t>(w > 0 ? w : 0) * 3 + 3) & ~size_t(3);
	size_t rows = static_cast<size_t>(h > 0 ? h : 0);
	std::string s(54 + stride * rows, '\0');
	s[0] = 'B';
	s[1] = 'M';
	put32(s, 2, static_cast<uint32_t>(s.size()));
	put32(s, 10, 54);
	put32(s, 14, 40);
	put32(s, 18, static_cast<uint32_t>(w));
	put32(s, 22, static_cast<uint32_t>(h));
	put16(s, 26, 1);
	put16(s, 28, static_cast<uint16_t>(depth));
	for (size_t y = 0; y < rows; ++y)
		for (int x = 0; x < w; ++x)
			for (int c = 0; c < 3; ++c) {
				size_t i = (y * w + x) * 3 + c;
				if (i < bgr.size()) s[54 + y * stride + x * 3 + c] = static_cast<char>(bgr[i]);
			}
	return s;
}

// A DDS header; data bytes follow.
inline std::string make_dds(int w, int h, const char* fourcc, uint32_t pf_flags, uint32_t flags, uint32_t caps,
	size_t data_bytes)
{
	std::string s(128 + data_bytes, '\0');
	memcpy(&s[0], "DDS ", 4);
	put32(s, 4, 124);
	put32(s, 8, flags);
	put32(s, 12, static_cast<uint32_t>(h));
	put32(s, 16, static_cast<uint32_t>(w));
	put32(s, 80, pf_flags);
	if (fourcc) memcpy(&s[84], fourcc, 4);
	put32(s, 108, caps);
	return s;
}

}  // namespace fx
