/*
 * Draws nothing: a string just returns the y it was given, and a number is still formatted before
 * being handed on.
 */
#include "Quorvex/OGL/OGL_string_standin.h"

float OGL_string(int, float, float y, const std::string&, float, charset_t, just_t, float) { return y; }

void OGL_number(int colour, float x, float y, float value, int width, int decimals, charset_t charset,
	str_format_type format, just_t just)
{
	std::string text;
	flt_to_str(value, &text, width, decimals, format);
	OGL_string(colour, x, y, text, 0, charset, just, 1);
}
