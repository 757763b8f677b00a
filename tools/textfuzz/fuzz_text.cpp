// Arbitrary bytes as UTF-8 text for the decoders, the UTF conversions, the
// measuring and fitting routines and the line breaking of the string
// drawer. The first bytes choose a width; the rest is the text, held in a
// block of exactly its size so that any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Quorvex/Files/FILE_utf.h"
#include "Quorvex/OGL/OGL_font.h"
#include "Quorvex/OGL/OGL_string.h"

namespace {

// Draws into nothing, but checks every quad lies on a glyph of the atlas.
class NullSeam : public OGL_text_seam {
public:
	void upload(TT_font_info& f) override
	{
		if (f.rows && !f.atlas) abort();
	}
	void begin_line(TT_font_info&, int, float) override {}
	void draw_char(TT_font_info& f, unsigned code, float, int, int) override
	{
		const OGL_char_info& ci = f.glyphs.at(code);
		if (ci.right > TT_ATLAS_WIDTH || ci.bottom > f.rows) abort();
	}
	void end_line() override {}
	void consult(TT_font_info&, unsigned) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static NullSeam seam;
	ogl_text_seam = &seam;
	if (size < 2) return 0;
	float width = static_cast<float>(data[0] | (data[1] << 8)) / 64.0f;
	int charset = data[0] % 6, just = data[1] % 3;
	data += 2;
	size -= 2;

	std::unique_ptr<unsigned char[]> block(new unsigned char[size ? size : 1]);
	if (size) memcpy(block.get(), data, size);
	const unsigned char* b = block.get();
	const unsigned char* e = b + size;

	for (const unsigned char* p = b; p < e;) {
		const unsigned char* next;
		UTF8_decode(p, e, &next);
		if (next <= p || next > e) abort();
		p = next;
	}

	float all = OGL_measure_range(b, e);
	const unsigned char* f = OGL_fit_forward(b, e, width);
	const unsigned char* r = OGL_fit_reverse(b, e, width);
	if (f < b || f > e || r < b || r > e) abort();
	if (width >= all && f != e) abort();
	// The tail that fits measures within the width (a prefix cannot be
	// checked so: a character cut by the prefix's end decodes otherwise).
	if (OGL_measure_range(r, e) > width + 0.01f * (1 + all)) abort();

	std::string text(reinterpret_cast<const char*>(data), size);
	OGL_measure_string(text);
	OGL_string(1, 10, 100, text, width, charset, just, 1);

	std::u16string u16;
	std::wstring w;
	std::string back;
	string_utf_8_to_16(text, u16);
	string_utf_16_to_8(u16, back);
	string_utf_8_to_16(text, w);
	string_utf_16_to_8(w, back);
	std::u32string u32;
	for (size_t i = 0; i + 3 < size; i += 4) {
		uint32_t v;
		memcpy(&v, data + i, 4);
		u32 += static_cast<char32_t>(v);
	}
	string_utf_32_to_8(u32, back);
	std::u16string raw(reinterpret_cast<const char16_t*>(u32.data()), u32.size() * 2);
	string_utf_16_to_8(raw, back);
	return 0;
}
