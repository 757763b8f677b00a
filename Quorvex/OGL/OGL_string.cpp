#include "Quorvex/OGL/OGL_string.h"

#include <cmath>

#include "Quorvex/Files/FILE_utf.h"
#include "Quorvex/OGL/OGL_font.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_font_gl.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"

namespace {

typedef const unsigned char* upos;

bool is_break(unsigned c) { return c == 10 || c == 13; }

// The text's own rule: every character, a single byte too, runs up to the
// next byte that is not a continuation byte, so the starts seen walking
// forward are those UTF8_prev finds walking back.
unsigned decode(upos p, upos end, upos* next)
{
	unsigned code = UTF8_decode(p, end, next);
	while (*next < end && (**next & 0xC0) == 0x80) ++*next;
	return code;
}

// false when the line has nothing to draw with (only blanks met so far).
bool begin_line(TT_font_info& font, int colour, float alpha)
{
	font.sync_tex();
	if (!ogl_text_seam) return TT_gl_begin_line(font, colour, alpha);
	ogl_text_seam->begin_line(font, colour, alpha);
	return true;
}

void end_line()
{
	if (ogl_text_seam)
		ogl_text_seam->end_line();
	else
		TT_gl_end_line();
}

float advance_at(TT_font_info* font, upos p, upos end, upos* next)
{
	return font->require_char(decode(p, end, next));
}

// Lays text out line by line as OGL_string describes; draws it when draw is
// set, else only measures.
float lay_out(int colour, float x, float y, const std::string& text, float wrap, charset_t charset, just_t just,
	float alpha, bool draw)
{
	if (text.empty()) return y;
	int index = charset >= 1 && charset <= 4 ? 1 : 0;
	float fixed = charset == 2 ? 6.0f : charset == 3 ? 8.0f : charset == 4 ? 10.0f : 0.0f;
	TT_font_info* font = TT_get_font(index);

	float X0 = x + wins.dlg_x;
	float Y = y + wins.dlg_y;
	bool wrapping = wrap > 0 && wrap < 9999;
	// Wrapped lines are a line of the face apart, so that descenders clear
	// the capitals of the next line.
	const float pitch = font->line_pitch();
	upos s = reinterpret_cast<upos>(text.data());
	upos end = s + text.size();
	// The pen moves by exactly what the line was measured with.
	auto step = [&](float adv) { return fixed != 0 ? fixed : adv; };

	while (s < end) {
		// Measure up to a break, the end, or the wrap width.
		float w = 0, bw = 0;
		upos b = s;
		upos p = s;
		bool at_end = false;
		for (;;) {
			if (wrapping && !(w < wrap)) break;
			upos next;
			unsigned code = decode(p, end, &next);
			if (is_break(code)) {
				b = p;
				bw = w;
				break;
			}
			if (code == 32) {
				b = p;
				bw = w;
			}
			w += step(font->require_char(code));
			p = next;
			if (p >= end) {
				at_end = true;
				break;
			}
		}
		// The last word of a text that ends past the width goes to a line
		// of its own, as any other word would.
		if (at_end && wrapping && w > wrap && b != s) at_end = false;
		if (b == s || at_end) {
			b = p;
			bw = w;
		}

		if (draw && begin_line(*font, colour, alpha)) {
			float pen = just == 1 ? X0 - bw / 2 : just == 2 ? X0 - bw : X0;
			for (upos q = s; q < b;) {
				upos next;
				unsigned code = decode(q, end, &next);
				float adv = font->draw_char(code, pen, Y);
				if (next < b) pen += step(adv);
				q = next;
			}
			end_line();
		}
		if (wrapping) Y -= pitch;

		if (b < end) {
			upos next;
			unsigned code = decode(b, end, &next);
			s = is_break(code) ? next : b;
		} else {
			s = end;
		}
		if (s >= end) break;
		if (*s == ' ') {
			while (s < end && *s == ' ') ++s;
			if (s >= end) break;
		}
	}
	return Y - wins.dlg_y;
}
}  // namespace

float OGL_string(int colour, float x, float y, const std::string& text, float wrap, charset_t charset, just_t just,
	float alpha)
{
	return lay_out(colour, x, y, text, wrap, charset, just, alpha, true);
}

float OGL_string_height(const std::string& text, float wrap, charset_t charset)
{
	return -lay_out(0, 0, 0, text, wrap, charset, 0, 1, false);
}

float OGL_measure_string(const std::string& text)
{
	TT_font_info* font = TT_get_font(0);
	upos p = reinterpret_cast<upos>(text.data());
	upos end = p;
	upos limit = p + text.size();
	while (end < limit && *end) ++end;
	float w = 0;
	while (p < end) w += advance_at(font, p, end, &p);
	return w;
}

float OGL_measure_range(const unsigned char* begin, const unsigned char* end)
{
	if (begin >= end) return 0;
	TT_font_info* font = TT_get_font(0);
	float w = 0;
	for (upos p = begin; p < end;) w += advance_at(font, p, end, &p);
	return w;
}

const unsigned char* OGL_fit_forward(const unsigned char* begin, const unsigned char* end, float width)
{
	if (begin >= end) return begin;
	TT_font_info* font = TT_get_font(0);
	float t = 0;
	upos p = begin;
	while (p < end) {
		upos next;
		t += advance_at(font, p, end, &next);
		if (t > width) return p;
		p = next;
	}
	return p;
}

const unsigned char* OGL_fit_reverse(const unsigned char* begin, const unsigned char* end, float width)
{
	if (begin >= end) return begin;
	TT_font_info* font = TT_get_font(0);
	upos r = end, c = end;
	float t = 0;
	while (c > begin) {
		c = UTF8_prev(begin, c);
		upos next;
		t += advance_at(font, c, end, &next);
		if (t > width) break;
		r = c;
	}
	return r;
}

void OGL_number(int colour, float x, float y, float value, int width, int decimals, charset_t charset,
	str_format_type format, just_t just)
{
	if (charset != 4) {
		std::string text;
		flt_to_str(value, &text, width, decimals, format);
		OGL_string(colour, x, y, text, 0, charset, just, 1.0f);
		return;
	}
	float X0 = std::round(x);
	float Y = std::round(y);
	float scale = 1;
	for (int i = 0; i < decimals; ++i) scale *= 10;
	int i = width - decimals;
	auto cell = [&](float cx, char c) { OGL_string(colour, cx, Y, std::string(1, c), 0, 4, 0, 1.0f); };
	if (value < 0 && scale * std::fabs(value) > 0.1f) cell(X0 - 9, '-');
	if (decimals > 0) cell(X0 + 10.0f * i - 5, '.');
	for (int group = 3; group <= 9; group += 3)
		if (i > group) cell(X0 + 10.0f * (i - group) - 5, ',');
	double v = static_cast<double>(scale * std::fabs(value)) + 0.5;
	int places = width < 11 ? width : 11;
	for (int p = places - 1, k = 0; p >= 0; --p, ++k) {
		double q = std::floor(v / std::pow(10.0, p));
		double digit = std::fmod(q, 10.0);
		char c = digit >= 0 && digit <= 9 ? static_cast<char>('0' + static_cast<int>(digit)) : '0';
		cell(X0 + 10.0f * k, c);
	}
}

void OGL_boxed_string(float x, float y, float w, const std::string& label, const std::string& text,
	charset_t charset, int colour)
{
	std::string left, right, help;
	BTN_expand_label(label, &left, &right, &help);
	BTN_frame1(9, x, y + 4, w, 61);
	BTN_util_draw_label(x - w / 2 - 8, y, 0, left, 0);
	BTN_util_draw_label(x + w / 2 + 8, y, 2, right, 0);
	OGL_string(colour, x, y, text, 0, charset, 1, 1.0f);
}

void OGL_gray_string(int colour, float x, float y, std::string text)
{
	float w = OGL_measure_string(text);
	OGL_grayrect(x - w / 2 - 2, y - 1, x + w / 2 + 2, y + 9, 0.5f);
	OGL_string(colour, x - w / 2, y, text, 0, 0, 0, 1.0f);
}
