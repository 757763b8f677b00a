// Number-to-text formatting for every counter, size and rate shown.
#pragma once

#include <string>

// 0 plain, 1 zero-padded, 2 blank-padded, 3 zero-padded with '+' for
// non-negative values; anything else behaves as 0.
typedef int str_format_type;
enum { str_plain = 0, str_zeros = 1, str_blanks = 2, str_zeros_plus = 3 };

void int_to_str(int value, std::string* out, int digits, str_format_type format, int force_minus);
void flt_to_str(float value, std::string* out, int width, int decimals, str_format_type format);
