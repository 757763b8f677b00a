// Stand-in for the string drawing until the font code exists: draws
// nothing and returns the y it was given.
#pragma once

#include <string>

// Text style (0 regular, 1 bold, 2 to 4 bold with a fixed advance) and the
// justification of each line (0 left, 1 centred, 2 right).
typedef int charset_t;
typedef int just_t;

// Draws text in the current window; returns the y below the last line.
float OGL_string(int colour, float x, float y, const std::string& text, float wrap, charset_t charset, just_t just,
	float alpha);

#include "Quorvex/OGL/OGL_numbers.h"

// Draws a number formatted with flt_to_str.
void OGL_number(int colour, float x, float y, float value, int width, int decimals, charset_t charset,
	str_format_type format, just_t just);
