// Numeric fields (one digit at a time), tabs and the character field.
#include <cmath>
#include <cstdint>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/wins.h"

namespace {
// The numeric fields share this queue and hot_digit, the cell being edited, counted from the left;
// hot_digit therefore belongs to whichever field has the focus.
BTN_key_queue number_queue;
int hot_digit = 0;

int64_t ipow10(int e)
{
	// Stops at 10^18, the largest power of ten an int64_t can hold; a negative exponent gives 1.
	int64_t p = 1;
	for (int i = 0; i < e && i < 18; ++i) p *= 10;
	return p;
}

bool mouse_in(float x0, float x1, float y0, float y1)
{
	return mnw.mouse_x >= x0 && mnw.mouse_x <= x1 && mnw.mouse_y >= y0 && mnw.mouse_y <= y1;
}

// The two arrows above and below a cell centred on X.
void cell_arrows(float X, float y)
{
	BTN_sheet_quad(1021, 61, 1, X - 7, y - 19, X + 7, y - 1, 83, 178, 97, 196);
	BTN_sheet_quad(1021, 61, 1, X - 7, y + 9, X + 7, y + 27, 83, 197, 97, 215);
}
}  // namespace

float BTN_digits_limit(int n, int d)
{
	static const double F[11] = {0.9, 9, 9.9, 9.99, 9.999, 9.9999, 9.99999, 9.999999, 9.9999999, 9.99999999,
		9.999999999};
	if (n < 0 || n > 10) return 0;
	return static_cast<float>(std::pow(10.0, n - 1) / std::pow(10.0, d) * F[n]);
}

// Takes the focus on a click, applies queued keys, then arrow clicks, then limits and rounds the
// value before drawing it, so the frame shows the new number. Returns 1 when a key or arrow acted,
// even if the limits undo it; limiting or rounding alone rewrites *value but returns 0.
int BTN_flt_range(float x, float y, float* value, int n, int d, float min, float max, std::string label, const char*)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	bool on_row = mouse_in(x, x + 10 * n, y - 2, y + 8);
	if (on_row) help.text = tip;
	bool menu = mbar.any_open();
	bool grab = !menu && on_row && mnw.clicked[0];
	if (grab) hot_digit = static_cast<int>((mnw.mouse_x - 2 - x) / 10);
	// The position is the identity: x 100, y 50 gives 819250. A field that moves by a whole pixel
	// gets a new id and so loses the focus.
	int id = static_cast<int>(x) * 8192 + static_cast<int>(y);
	bool focused = number_queue.register_focus(id, focus_mask_number, grab);
	auto clamp_hot = [&] {
		if (hot_digit < 0) hot_digit = n - 1;
		if (hot_digit >= n) hot_digit = 0;
	};
	// hot_digit may be left over from a wider field, so it is brought into this one before use.
	if (focused && n > 0) hot_digit = std::min(std::max(hot_digit, 0), n - 1);
	float v = *value;
	int changed = 0;
	double scale = static_cast<double>(ipow10(d));
	number_queue.take(id, [&](int ch, int vkey, int) {
		if (vkey == 37) --hot_digit;
		if (vkey == 39) ++hot_digit;
		clamp_hot();
		// Weight of the hot cell in units of the last decimal: with n 5, d 2 and hot_digit 1 it is
		// 1000, which is 10.00 in the value.
		int64_t p = ipow10(n - 1 - hot_digit);
		if (vkey == 38 || vkey == 40) {
			v += static_cast<float>((vkey == 38 ? 1 : -1) * static_cast<double>(p) / scale);
			changed = 1;
		} else if (ch >= '0' && ch <= '9') {
			bool neg = v < 0;
			double a = std::fabs(static_cast<double>(v));
			// Replaces one digit of the scaled magnitude, with the sign set aside. Typing 7 over
			// the 2 of 123.45 takes s from 12345 to 12345 + 5 * 1000 = 17345, hence 173.45.
			int64_t s = std::llround(a * scale);
			int64_t digit = (s / p) % 10;
			double mag = std::trunc(static_cast<double>(s + (ch - '0' - digit) * p)) / scale;
			v = static_cast<float>(neg ? -mag : mag);
			hot_digit = hot_digit + 1 >= n ? 0 : hot_digit + 1;
			changed = 1;
		} else if (ch == '+' && min < 0) {
			v = std::fabs(v);
			changed = 1;
		} else if (ch == '-' && max >= 0) {
			v = -std::fabs(v);
			changed = 1;
		}
	});
	// The arrow zones are the bands above and below the digit row; the row itself is excluded
	// because a click there picks a cell.
	if (!menu && !on_row && mouse_in(x, x + 10 * n, y - 18, y + 24)) {
		bool up = mnw.mouse_y > y + 3;
		mnw.cursor_kind = up ? 20 : 21;
		if (mnw.clicked[0]) {
			// Starts at the leftmost cell's weight and drops tenfold per cell: n 5 and d 2 start
			// at 100.
			float s = xpow(10, static_cast<float>(n - 1)) / xpow(10, static_cast<float>(d));
			for (int i = 0; i < n && i < 10; ++i, s /= 10)
				if (mnw.mouse_x >= x + 10 * i && mnw.mouse_x <= x + 10 * (i + 1)) {
					v += up ? s : -s;
					changed = 1;
				}
		}
	}
	if (v < min) v = min;
	if (v > max) v = max;
	// The caller's range may be wider than the cells can show, so the digit limit is applied after
	// it.
	float L = BTN_digits_limit(n, d);
	if (v > L) v = L;
	if (v < -L) v = -L;
	// Rounds to d decimals, halves away from zero, so the stored value matches the display: 0.126
	// with d 2 becomes 12.6, then 13, then 0.13.
	double t = static_cast<double>(v) * scale;
	v = static_cast<float>((t >= 0 ? std::trunc(t + 0.5) : std::trunc(t - 0.5)) / scale);
	*value = v;
	BTN_frame1(9, x + 5 * n - 1, y + 3, 10 * n + 15, 61);
	for (int i = 0; i < n; ++i) cell_arrows(x + 10 * i + 6, y);
	BTN_util_draw_label(x - 12, y, 0, left, 0);
	BTN_util_draw_label(x + 10 * n + 12, y, 2, right, 0);
	// Painted before the number so that the digit lies on top of the highlight.
	if (focused) BTN_fill_rect(66, 1, x + 10 * hot_digit + 2, y - 2, 9, 11);
	BTN_draw_number(54, x + 4, y - 1, v, n, d, 4, 0);
	return changed;
}

int BTN_flt_rangeij(float i, float j, float* value, int n, int d, float min, float max, std::string label)
{
	// Grid columns are 75 wide and rows 50 high, with the digits ending at the column's right
	// edge: i 1 and n 4 start at 110 and end at 150.
	return BTN_flt_range(75 * i + 75 - 10 * n, 50 * j + 25, value, n, d, min, max, label, nullptr);
}

int BTN_int_range(float x, float y, int* value, int n, float min, float max, std::string label)
{
	// The value passes through a float, which holds whole numbers exactly up to 16777216.
	float f = static_cast<float>(*value);
	int r = BTN_flt_range(x, y, &f, n, 0, min, max, label, nullptr);
	*value = static_cast<int>(f);
	return r;
}

int BTN_dob_range(float x, float y, double* value, int n, int d, float min, float max, std::string label)
{
	float f = static_cast<float>(*value);
	int r = BTN_flt_range(x, y, &f, n, d, min, max, label, nullptr);
	// Writing back only after a change keeps the digits of an untouched double that a float cannot
	// hold; BTN_dob writes back on each call.
	if (r) *value = f;
	return r;
}

int BTN_flt(float x, float y, float* value, int n, int d, int is_signed, std::string label)
{
	float L = BTN_digits_limit(n, d);
	return BTN_flt_range(x, y, value, n, d, is_signed ? -L : 0, L, label, nullptr);
}

int BTN_fltij(float i, float j, float* value, int n, int d, int is_signed, std::string label)
{
	return BTN_flt(75 * i + 75 - 10 * n, 50 * j + 25, value, n, d, is_signed, label);
}

void BTN_weight(float x, float y, float* value, int n, int d, std::string label) { BTN_flt(x, y, value, n, d, 0, label); }

int BTN_dob(float x, float y, double* value, int n, int d, int is_signed, std::string label)
{
	float f = static_cast<float>(*value);
	int r = BTN_flt(x, y, &f, n, d, is_signed, label);
	*value = f;
	return r;
}

int BTN_int(float x, float y, int* value, int n, int is_signed, std::string label)
{
	// With no digits the limit is 0, not the 0.09 that BTN_digits_limit would return.
	float L = n == 0 ? 0 : BTN_digits_limit(n, 0);
	float f = static_cast<float>(*value);
	int r = BTN_flt_range(x, y, &f, n, 0, is_signed ? -L : 0, L, label, nullptr);
	*value = static_cast<int>(f);
	return r;
}

int BTN_xyz(float x, float y, float* value, float min, float max, std::string label, char axis, int n, int d,
	const char*)
{
	// Rebuilds the label as left|right { tip } with the tip set inside a longer explanation, which
	// BTN_flt_range then splits again. Axis '-' passes the label through unchanged.
	if (axis != '-') {
		std::string left, right, tip;
		BTN_expand_label(label, &left, &right, &tip);
		const char* sentence = axis == 'x' ? "This is how far to the side of the reference point the "
			: axis == 'y'                  ? "This is how far above the reference point the "
			: axis == 'z'                  ? "This is how far behind the reference point the "
										   : "";
		label = left + "|" + right + " { " + sentence + tip +
			" is. The reference point may be any point on the aircraft, but you have to use the SAME reference "
			"point for ALL the data you enter on the aircraft. The nose of the aircraft is a typical reference "
			"point.";
	}
	return BTN_flt_range(x, y, value, n, d, min, max, label, nullptr);
}

int BTN_xyz(float x, float y, float* value, int is_signed, std::string label, char axis, int n, int d,
	const char* extra)
{
	float L = BTN_digits_limit(n, d);
	return BTN_xyz(x, y, value, is_signed ? -L : 0, L, label, axis, n, d, extra);
}

// Edits a as longitude and b as latitude, each as whole degrees plus minutes, and leaves *y 100
// lower for whatever the caller places next.
int enter_lat_lon(float* x, float* y, float* a, float* b)
{
	// The degrees carry the sign unless they are 0, when the minutes must: -12.5 splits into -12
	// and 30, but -0.5 into 0 and -30, so the lower limit for minutes drops to -60.
	auto split = [](float v, float* deg, float* minutes, float* lower) {
		*deg = std::trunc(v);
		if (*deg != 0) {
			*minutes = std::fabs(v - *deg) * 60;
			*lower = 0;
		} else {
			*minutes = v * 60;
			*lower = -60;
		}
	};
	// Reverses split: minutes push away from zero on the side of the degrees, so -12 and 30 give
	// -12.5 again.
	auto join = [](float deg, float minutes) {
		if (deg != 0) return deg + (deg > 0 ? 1 : -1) * minutes / 60;
		return minutes / 60;
	};
	float ga, ma, la, gb, mb, lb;
	split(*a, &ga, &ma, &la);
	split(*b, &gb, &mb, &lb);
	int changed = 0;
	*y -= 50;
	changed |= BTN_flt(*x, *y, &ga, 3, 0, 1, "lon:");
	changed |= BTN_flt_range(*x + 50, *y, &ma, 5, 3, la, 60, "", nullptr);
	*y -= 50;
	changed |= BTN_flt(*x + 10, *y, &gb, 2, 0, 1, "lat:");
	changed |= BTN_flt_range(*x + 50, *y, &mb, 5, 3, lb, 60, "", nullptr);
	*a = join(ga, ma);
	*b = join(gb, mb);
	return changed;
}

void BTN_display_number(float x, float y, float value, int n, int d, const std::string& label, charset_t style)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	// Cell width follows the style, and the bar and right label are placed from it. Style 4 draws
	// from the left edge; other styles are justified against the right one.
	float cell = style == 3 ? 8 : style == 4 ? 10 : 6, w = cell * n;
	BTN_frame1(9, x + w / 2 - 1, y + 3, w + 15, 61);
	BTN_util_draw_label(x - 12, y, 0, left, 0);
	BTN_util_draw_label(x + w + 12, y, 2, right, 0);
	if (style == 4)
		BTN_draw_number(54, x + 4, y - 1, value, n, d, 4, 0);
	else
		BTN_draw_number(54, x + w + 2, y - 1, value, n, d, style, 2);
}

int BTN_tab(int i, int j, int* value, int mine, std::string label)
{
	float x = 88.f * i + 53, y = wins.dlg_h - 38 - 32.f * j;
	int result = 0;
	if (mnw.clicked[0] && mouse_in(x - 50, x + 40, y - 13, y + 13)) {
		*value = mine;
		result = 1;
	}
	// Read after the click, so the chosen tab lights up in the same frame; tabs drawn earlier in
	// the frame follow in the next.
	bool selected = *value == mine;
	float t0 = selected ? 486 : 459;
	BTN_sheet_quad(1021, 61, 1, x - 49, y - 13, x + 49, y + 13, 204, t0, 302, t0 + 26);
	BTN_draw_text(selected ? 50 : 51, x - 40, y - 4, label, 9999, 0);
	return result;
}

namespace {
BTN_key_queue chars_queue;
int chars_hot = 0;
// 38 characters: a blank, ten digits, 26 letters and '-'. The 38s in the two functions below must
// match this length.
const char chars_alphabet[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-";

int alphabet_index(char c)
{
	if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
	for (int i = 0; i < 38; ++i)
		if (chars_alphabet[i] == c) return i;
	// A character outside the alphabet counts as '0'.
	return 1;
}
// Adding 38 keeps the remainder from going negative: one step back from the blank is (0 - 1 + 38)
// % 38 = 37, the '-'.
char alphabet_step(char c, int by) { return chars_alphabet[(alphabet_index(c) + by + 38) % 38]; }
}  // namespace

// Edits up to n characters in the caller's buffer in place and writes no terminator, so the buffer
// must hold at least n characters.
void BTN_chars(float x, float y, char* text, int n, std::string label)
{
	bool grabbed = false;
	if (!mbar.any_open() && mnw.clicked[0] && mouse_in(x, x + 10 * n, y - 2, y + 8)) {
		grabbed = true;
		chars_hot = static_cast<int>((mnw.mouse_x - x) / 10);
	}
	int id = static_cast<int>(x) * 8192 + static_cast<int>(y);
	bool focused = chars_queue.register_focus(id, focus_mask_list, grabbed);
	if (focused && n > 0) chars_hot = std::min(std::max(chars_hot, 0), n - 1);
	chars_queue.take(id, [&](int ch, int vkey, int) {
		if (n <= 0) return;
		if (vkey == 37) --chars_hot;
		if (vkey == 39) ++chars_hot;
		if (chars_hot < 0) chars_hot = n - 1;
		if (chars_hot >= n) chars_hot = 0;
		// Up goes back through the alphabet and down goes forward, so Up on 'B' gives 'A'.
		if (vkey == 38) text[chars_hot] = alphabet_step(text[chars_hot], -1);
		if (vkey == 40) text[chars_hot] = alphabet_step(text[chars_hot], 1);
		// Only ASCII letters, digits, '-' and blanks; nothing else is looked at.
		bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
		if (letter || (ch >= '0' && ch <= '9') || ch == '-' || ch == ' ') {
			text[chars_hot] = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
			chars_hot = chars_hot + 1 >= n ? 0 : chars_hot + 1;
		}
	});
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	BTN_frame1(9, x + 5 * n + 1, y + 3, 10 * n + 11, 61);
	for (int i = 0; i < n; ++i) cell_arrows(x + 10 * i + 6, y);
	BTN_util_draw_label(x - 6, y, 0, left, 0);
	if (focused) BTN_fill_rect(66, 1, x + 10 * chars_hot + 2, y - 2, 9, 11);
	// At most n characters are read: the caller's terminator may be further.
	size_t len = 0;
	while (len < static_cast<size_t>(std::max(n, 0)) && text[len]) ++len;
	BTN_draw_text_style(54, x + 3, y - 1, std::string(text, len), 4);
	for (int i = 0; i < n; ++i) {
		if (mnw.mouse_x < x + 10 * i || mnw.mouse_x > x + 10 * (i + 1)) continue;
		if (mnw.mouse_y >= y - 2 && mnw.mouse_y <= y + 8) help.text = tip;
		// This zone also covers the text row, so a click that has just placed the cursor must not
		// step the character too. Steps made here come after the text was drawn and show in the
		// next frame.
		if (mnw.mouse_y >= y - 18 && mnw.mouse_y <= y + 24 && mnw.clicked[0] && !grabbed) {
			bool up = mnw.mouse_y > y + 3;
			mnw.cursor_kind = up ? 20 : 21;
			text[i] = alphabet_step(text[i], up ? -1 : 1);
		}
	}
}
