#include "Quorvex/Files/FILE_utf.h"

#include <cstdint>

namespace {

void append_utf8(std::string& out, uint32_t c)
{
	if (c > 0x10FFFF) c = 0xFFFD;
	if (c < 0x80) {
		out += static_cast<char>(c);
	} else if (c < 0x800) {
		out += static_cast<char>(0xC0 | (c >> 6));
		out += static_cast<char>(0x80 | (c & 0x3F));
	} else if (c < 0x10000) {
		out += static_cast<char>(0xE0 | (c >> 12));
		out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	} else {
		out += static_cast<char>(0xF0 | (c >> 18));
		out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
		out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	}
}

template <class Out>
void utf8_to_16(const std::string& in, Out& out)
{
	out.clear();
	const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
	const unsigned char* end = p + in.size();
	while (p < end) {
		uint32_t v = UTF8_decode(p, end, &p);
		if (v < 0x10000) {
			out += static_cast<typename Out::value_type>(v);
		} else {
			// Bits above the twenty a pair holds are dropped.
			uint32_t w = v - 0x10000;
			out += static_cast<typename Out::value_type>(0xD800 | ((w >> 10) & 0x3FF));
			out += static_cast<typename Out::value_type>(0xDC00 | (w & 0x3FF));
		}
	}
}

// Units arrive as 32-bit values so that the wide form can tell an element
// above 0xFFFF from a unit.
template <class In>
void utf16_to_8(const In& in, std::string& out)
{
	out.clear();
	size_t n = in.size();
	for (size_t i = 0; i < n; ++i) {
		uint32_t u = static_cast<uint32_t>(in[i]);
		if (u > 0xFFFF) {
			append_utf8(out, 0xFFFD);
		} else if (u >= 0xD800 && u <= 0xDBFF) {
			uint32_t low = 0;
			if (i + 1 < n && static_cast<uint32_t>(in[i + 1]) <= 0xFFFF) low = static_cast<uint32_t>(in[++i]);
			append_utf8(out, 0x10000 + ((u & 0x3FF) << 10) + (low & 0x3FF));
		} else {
			append_utf8(out, u);
		}
	}
}

template <class In>
void utf32_to_8(const In& in, std::string& out)
{
	out.clear();
	for (auto c : in) append_utf8(out, static_cast<uint32_t>(c));
}

}  // namespace

void string_utf_8_to_16(const std::string& in, std::u16string& out) { utf8_to_16(in, out); }
void string_utf_8_to_16(const std::string& in, std::wstring& out) { utf8_to_16(in, out); }
void string_utf_16_to_8(const std::u16string& in, std::string& out) { utf16_to_8(in, out); }
void string_utf_16_to_8(const std::wstring& in, std::string& out) { utf16_to_8(in, out); }
void string_utf_32_to_8(const std::u32string& in, std::string& out) { utf32_to_8(in, out); }
void string_utf_32_to_8(const std::wstring& in, std::string& out) { utf32_to_8(in, out); }
