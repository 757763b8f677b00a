#include "Quorvex/Files/FILE_utf.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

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

namespace {

// The locale whose case mappings fold names, made once and kept: null when
// the system has none, and then only ASCII letters have another case.
locale_t case_locale()
{
	static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
	return loc;
}

// The length of the well-formed UTF-8 character c at p, whose bytes decode
// to it; 0 when they are not its shortest form or c is no code point.
size_t well_formed_length(const unsigned char* p, const unsigned char* end, uint32_t c)
{
	if (c >= 0xD800 && c <= 0xDFFF) return 0;
	std::string shortest;  // at most four bytes: held in place
	append_utf8(shortest, c);
	if (c > 0x10FFFF || shortest.size() > static_cast<size_t>(end - p)) return 0;
	return memcmp(shortest.data(), p, shortest.size()) == 0 ? shortest.size() : 0;
}

// text with each well-formed character c written as map(c); the bytes of
// anything else kept as they are.
template <class Map>
std::string map_characters(const std::string& text, Map map)
{
	std::string out;
	out.reserve(text.size());
	const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
	const unsigned char* end = p + text.size();
	while (p < end) {
		if (*p < 0x80) {
			out += static_cast<char>(map(*p++));
			continue;
		}
		const unsigned char* next;
		const uint32_t c = UTF8_decode(p, end, &next);
		const size_t n = well_formed_length(p, end, c);
		if (n == 0) {
			out += static_cast<char>(*p++);
			continue;
		}
		append_utf8(out, map(c));
		p += n;
	}
	return out;
}

uint32_t ascii_lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

uint32_t ascii_turned(uint32_t c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c ^ 0x20 : c;
}

}  // namespace

std::string FILE_fold_case(const std::string& name)
{
	const locale_t loc = case_locale();
	return map_characters(name, [loc](uint32_t c) -> uint32_t {
		if (c < 0x80 || !loc) return ascii_lower(c);
		return static_cast<uint32_t>(towlower_l(towupper_l(c, loc), loc));
	});
}

std::string FILE_turn_case(const std::string& name, bool ascii_only)
{
	const locale_t loc = ascii_only ? static_cast<locale_t>(0) : case_locale();
	return map_characters(name, [loc](uint32_t c) -> uint32_t {
		if (c < 0x80 || !loc) return ascii_turned(c);
		const uint32_t upper = static_cast<uint32_t>(towupper_l(c, loc));
		return upper != c ? upper : static_cast<uint32_t>(towlower_l(c, loc));
	});
}

bool FILE_is_utf8(const std::string& text)
{
	const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
	const unsigned char* end = p + text.size();
	while (p < end) {
		const unsigned char* next;
		const uint32_t c = UTF8_decode(p, end, &next);
		const size_t n = *p < 0x80 ? 1 : well_formed_length(p, end, c);
		if (n == 0) return false;
		p += n;
	}
	return true;
}
