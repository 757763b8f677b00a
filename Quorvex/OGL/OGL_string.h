// Drawing and measuring UTF-8 text in the interface fonts: line breaks,
// word wrap, justification, and the measuring and fitting the controls use.
// Window pixels, y up, with the 2-D projection in force; main thread only.
#pragma once

#include <string>

#include "Quorvex/OGL/OGL_numbers.h"

// Text style: 0 regular, 1 bold, 2 to 4 bold with a fixed advance of 6, 8
// or 10 pixels (anything else acts as 0). Justification of each line
// relative to x: 0 left, 1 centred, 2 right (anything else acts as 0).
typedef int charset_t;
typedef int just_t;

// Draws text in a palette colour, breaking it at line feeds and, when
// 0 < wrap < 9999, by word wrap at that width; each wrapped line is the
// font's line pitch (TT_font_info::line_pitch) below the one before, while
// without wrapping every line is drawn at y. Lines are measured with the
// same whole-pixel advances they are drawn with. Returns the y that would follow the last line (y itself without
// wrapping and for empty text), without the window offset.
float OGL_string(int colour, float x, float y, const std::string& text, float wrap, charset_t charset, just_t just,
	float alpha);
// How far below its y OGL_string would end the same text: the wrapped
// lines' pitches (0 without wrapping). Draws nothing.
float OGL_string_height(const std::string& text, float wrap, charset_t charset);

// Widths in the regular font with the glyphs' own fractional advances:
// the text up to its first NUL byte, and the characters that start in
// [begin, end).
float OGL_measure_string(const std::string& text);
float OGL_measure_range(const unsigned char* begin, const unsigned char* end);
// The start of the first character that takes the width past width (end
// when all fit); a width exactly reached still fits.
const unsigned char* OGL_fit_forward(const unsigned char* begin, const unsigned char* end, float width);
// The start of the longest tail whose width does not exceed width (end when
// not even the last character fits).
const unsigned char* OGL_fit_reverse(const unsigned char* begin, const unsigned char* end, float width);

// A number formatted with flt_to_str, drawn without wrap; charset 4 puts
// every digit, point and comma in its own 10-pixel cell.
void OGL_number(int colour, float x, float y, float value, int width, int decimals, charset_t charset,
	str_format_type format, just_t just);

// A labelled bar ("left|right{help"): the left part ends 8 pixels before
// the bar, the right part starts 8 pixels after it, and the text is centred
// in it. Nothing in the installer calls it.
void OGL_boxed_string(float x, float y, float w, const std::string& label, const std::string& text,
	charset_t charset, int colour);
// Regular text centred on x over a half-transparent grey box.
void OGL_gray_string(int colour, float x, float y, std::string text);
