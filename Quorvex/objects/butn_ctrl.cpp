// Labels, push buttons, check boxes, the drop-down, the searchable list and
// the two sliders.
#include <algorithm>
#include <cmath>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_edit.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

namespace {
const char* const butn_src = "Quorvex/objects/butn";

// All four edges count as inside, unlike BTN_mouse_on, where bars that share an edge never both
// take the press.
bool mouse_in(float x0, float x1, float y0, float y1)
{
	return mnw.mouse_x >= x0 && mnw.mouse_x <= x1 && mnw.mouse_y >= y0 && mnw.mouse_y <= y1;
}

// Rounds halves away from zero.
float round_away(float v) { return std::round(v); }

// A pressed button is known by its exact centre, so it has to be drawn at the same coordinates
// from press to release. -1 means none is held.
float btn_x_center = -1, btn_y_center = -1;
int btn_being_clicked = 0;
}  // namespace

// Splits a label of more than 12 bytes at a separator near its middle: "Reverse Thrust" becomes
// "Reverse" and "Thrust". A space is dropped, while '-' and '/' stay on the first line, as in
// "Semi-" and "automatic". A leading '-' is removed and keeps the label on one line, as does side
// 1.
bool BTN_label_break(const std::string& label, int side, std::string* first, std::string* second)
{
	std::string text = label;
	size_t limit = 12;
	if (!text.empty() && text[0] == '-') {
		limit = 9999;
		text.erase(0, 1);
	}
	*first = text;
	second->clear();
	if (text.size() <= limit || side == 1) return false;
	long n = static_cast<long>(text.size()), half = n / 2;
	long end1 = 0, start2 = 0;
	for (long k = 0; k < n; ++k) {
		char c = text[k];
		if (c != ' ' && c != '-' && c != '/') continue;
		// The distance is measured to the start of the second line found so far, and a tie keeps
		// the earlier split.
		if (std::labs(k - half) < std::labs(start2 - half)) {
			start2 = k + 1;
			end1 = c == ' ' ? k : k + 1;
		}
	}
	// Refuses a split that would leave a single character or nothing on the second line; first
	// already holds the whole text then.
	if (end1 <= 0 || end1 >= n - 1 || start2 <= 0 || start2 >= n - 1) return false;
	*first = text.substr(0, end1);
	*second = text.substr(start2);
	return true;
}

// Two lines straddle the place of one: they are drawn at y + 4 and y - 6 instead of y - 1.
void BTN_util_draw_label(float x, float y, int side, const std::string& text, int highlight)
{
	if (text.empty() || side < 0 || side > 2) return;
	std::string a, b;
	bool two = BTN_label_break(text, side, &a, &b);
	if (two) y += 5;
	int just = side == 0 ? 2 : side == 1 ? 1 : 0;
	int colour = highlight ? 95 : 52;
	BTN_draw_text(colour, x, y - 1, a, 9999, just);
	if (two) BTN_draw_text(colour, x, y - 11, b, 9999, just);
}

bool BTN_mouse_on(float left, float bottom, float right, float top)
{
	return mnw.mouse_x >= left && mnw.mouse_x < right && mnw.mouse_y > bottom && mnw.mouse_y <= top;
}

// Uses the same margin of 21 as BTN_action does for w <= 0, so a layout computed from this matches
// the bar drawn.
float BTN_action_width(const std::string& label)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	return BTN_measure(left) + 21;
}

// A click needs two calls: the press is recorded at the end of one, and a later one fires when the
// button is released over the same bar. The caller keeps the on state of a toggle; this only
// returns 1 when it should change.
int BTN_action(float x, float y, float w, int on, int type, std::string label, std::string note)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	if (w <= 0) w = BTN_measure(left) + 21;
	// The press lands on whatever is drawn there: the bar, not a box round
	// its centre that reaches into the next row.
	float bl, bb, br, bt;
	BTN_frame1_extent(3, x, y, w, &bl, &bb, &br, &bt);
	bool hover = BTN_mouse_on(bl, bb, br, bt);
	bool at_centre = x == btn_x_center && y == btn_y_center;
	bool menu = mbar.any_open();
	bool toggle = type == 0 || type == 2;
	int fired = 0;
	if (mnw.released[0] && at_centre) {
		// The release ends the press wherever the mouse is, but it fires only over the bar and
		// with no menu open, so dragging off the button cancels.
		if (!menu && hover && (toggle || btn_being_clicked)) fired = 1;
		btn_being_clicked = 0;
		btn_x_center = btn_y_center = -1;
	}
	// Scripted runs and headless tests answer boxes by label.
	if (!fired && BTN_take_press(label)) fired = 1;
	// A push button looks pressed only while held. A toggle shows its on state, and on the frame
	// it fires already the opposite, before the caller has stored it.
	bool pressed;
	if (!toggle)
		pressed = btn_being_clicked && hover && at_centre;
	else if (btn_being_clicked && hover && at_centre)
		pressed = true;
	else
		pressed = fired ? !on : on;
	BTN_frame1(3, x, y, w, 61);
	if (pressed) BTN_frame1(4, x, y, w, 61);
	BTN_util_draw_label(x, y - 3, 1, left, type == 2 && pressed);
	if (note != "-") BTN_draw_text(54, x + w / 2 + 10, y + 7, note, 500, 0);
	if (!menu && hover) {
		help.text = tip;
		if (mnw.clicked[0]) {
			btn_being_clicked = 1;
			btn_x_center = x;
			btn_y_center = y;
		}
	}
	return fired;
}

namespace {
BTN_key_queue button_queue;
}

int BTN_action_focus(float x, float y, float w, std::string label, std::string note, int take_focus)
{
	if (w <= 0) w = BTN_action_width(label);
	// The position makes the id, so it must not change between frames: x 100 and y 50 give 819250.
	int id = static_cast<int>(x) * 8192 + static_cast<int>(y);
	int focused = button_queue.register_focus(id, focus_return, take_focus && BTN_no_focus_yet());
	int fired = BTN_action(x, y, w, 0, 1, label, note);
	// A Return key queued for this button counts as a click, in the same frame.
	button_queue.take(id, [&](int, int vkey, int) {
		if (BTN_is_return_key(vkey)) fired = 1;
	});
	if (focused) {
		float bl, bb, br, bt;
		BTN_frame1_extent(3, x, y, w, &bl, &bb, &br, &bt);
		BTN_frame_rect(54, 1, bl - 2, bb - 2, br - bl + 4, bt - bb + 4);
	}
	return fired;
}

// A power that keeps the sign of the base, so xpow(-3, 2) is -9. Zero gives 0 for every exponent,
// where std::pow(0, 0) would give 1.
float xpow(float base, float exponent)
{
	if (base > 0) return std::pow(base, exponent);
	if (base < 0) return -std::pow(-base, exponent);
	return 0;
}

// Acts on the press, not on the release as BTN_action does. Any non-zero value counts as checked
// and becomes 0.
int BTN_bool(float x, float y, int* value, std::string label, int style)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	float s = style == 0 ? 139 : 83, t = style == 0 ? 178 : 123;
	BTN_sheet_quad(1021, 61, 1, x - 9, y - 6, x + 9, y + 12, s, t, s + 18, t + 18);
	if (*value) BTN_sheet_quad(1021, 61, 1, x - 9, y - 6, x + 9, y + 12, s, t + 19, s + 18, t + 37);
	BTN_util_draw_label(x - 12, y, 0, left, 0);
	BTN_util_draw_label(x + 12, y, 2, right, 0);
	if (!mbar.any_open() && BTN_mouse_on(x - 9, y - 6, x + 9, y + 12)) {
		help.text = tip;
		if (mnw.clicked[0]) {
			*value = *value == 0 ? 1 : 0;
			return 1;
		}
	}
	return 0;
}

// One button of a radio group. It toggles a copy, so clicking the button that is already chosen
// leaves the value alone, though it still returns 1.
int BTN_is_int(float x, float y, int* value, int mine, std::string label)
{
	int on = *value == mine;
	int r = BTN_bool(x, y, &on, label, 1);
	if (r && on) *value = mine;
	return r;
}

// Goes through an int copy that is written back on every call, clicked or not.
int BTN_xbyt(float x, float y, unsigned char* value, std::string label)
{
	int v = *value;
	int r = BTN_bool(x, y, &v, label, 0);
	*value = static_cast<unsigned char>(v);
	return r;
}

int BTN_xchr(float x, float y, char* value, std::string label)
{
	int v = *value;
	int r = BTN_bool(x, y, &v, label, 0);
	*value = static_cast<char>(v);
	return r;
}

int BTN_xbol(float x, float y, bool* value, std::string label)
{
	int v = *value;
	int r = BTN_bool(x, y, &v, label, 0);
	*value = v != 0;
	return r;
}

// There is one more item than there are separators, so an empty string gives one empty item.
// BTN_textlist relies on the result never being empty.
std::vector<std::string> BTN_split_items(const std::string& items, char separator)
{
	std::vector<std::string> out(1);
	for (char c : items) {
		if (c == separator)
			out.emplace_back();
		else
			out.back() += c;
	}
	return out;
}

// Works over several frames through mbar: a press makes this control the popup's owner, the popup
// is filled on each call while it stays so, and the choice comes back later as result_index under
// the same tag. Returns 1 on the call that collects it.
int BTN_textlist(float x, float y, int* index, std::string items, std::string label, char separator)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	if (items.find('|') != std::string::npos)
		__MACIBM_alert(0, "Found | char in text string!", items, "", label, 3, butn_src, 1270);
	std::vector<std::string> list = BTN_split_items(items, separator);
	int n = static_cast<int>(list.size());
	// The upper bound goes first; as n is at least 1, the index then always names an item.
	if (*index >= n) *index = n - 1;
	if (*index < 0) *index = 0;
	float W = 20;
	for (const std::string& s : list) {
		float m = static_cast<float>(static_cast<int>(BTN_measure(s)));
		if (m > W) W = m;
	}
	static const float factors[6] = {1, 0.95f, 0.9f, 0.9f, 0.95f, 0.95f};
	// The factor narrows only the bar, not the width given to the popup: at 0.95 a widest item of
	// 100 gives a bar of 123.
	float D = W * (mnw.lang >= 1 && mnw.lang <= 5 ? factors[mnw.lang] : 1);
	if (D < 20) D = 20;
	BTN_frame1(10, x + 10, y + 5, D + 28, 61);
	// The labels keep clear of the bar, and the bar is what takes the press.
	float bl, bb, br, bt;
	BTN_frame1_extent(10, x + 10, y + 5, D + 28, &bl, &bb, &br, &bt);
	BTN_util_draw_label(bl - 6, y, 0, left, 0);
	BTN_util_draw_label(br + 6, y, 2, right, 0);
	// Names the drop-down from frame to frame by its position, so no two shown together may share
	// one: x 150 and y 434 give 444566.
	int tag = static_cast<int>(y * 1024 + x);
	bool over = BTN_mouse_on(bl, bb, br, bt);
	if (mnw.clicked[0] && mbar.popup_owner != tag && over) {
		mnw.press_time[0] = xtim.real_time;
		// Takes the press away from the controls drawn after this one.
		mnw.clicked[0] = 0;
		mnw.click_x = mnw.mouse_x;
		mnw.click_y = mnw.mouse_y;
		mbar.popup_owner = tag;
	}
	int picked = 0;
	if (mbar.result_owner == tag) {
		*index = mbar.result_index;
		if (*index >= n) *index = n - 1;
		if (*index < 0) *index = 0;
		// Cleared so that a choice is reported once.
		mbar.result_owner = 0;
		picked = 1;
	}
	if (mbar.popup_owner == tag) {
		mbar.mbar_fill_popup(x, y, W, list, index);
	} else {
		BTN_draw_text(47, x, y, list[*index], 9999, 1);
		if (over) help.text = tip;
	}
	return picked;
}

// These two read row i without a range check, and v must point to a vector of exactly the element
// type in the cast.
std::string BTN_name_from_vector(int i, void* v) { return (*static_cast<std::vector<std::string>*>(v))[i]; }
int BTN_type_from_vector(int i, void* v) { return (*static_cast<std::vector<int>*>(v))[i]; }

namespace {
BTN_key_queue list_queue;
// Shared by all lists; it is emptied when the focus reaches another one.
std::string type_ahead;
float last_type_ahead = -100;
int current_list_id = 0;

// Only A to Z are folded; the bytes of other characters have to match exactly.
bool starts_with_nocase(const std::string& name, const std::string& prefix)
{
	if (name.size() < prefix.size()) return false;
	for (size_t i = 0; i < prefix.size(); ++i) {
		unsigned char a = name[i], b = prefix[i];
		if (a >= 'A' && a <= 'Z') a += 32;
		if (b >= 'A' && b <= 'Z') b += 32;
		if (a != b) return false;
	}
	return true;
}

// Moves scroll the least that keeps row within n rows of the centre.
void keep_near(int row, int n, int* scroll)
{
	// With scroll 10 and n 4, rows 6 to 14 are in view; row 17 moves scroll to 13.
	if (row > *scroll + n) *scroll = row - n;
	if (row < *scroll - n) *scroll = row + n;
}

struct icon_cell {
	int type;
	float s0;
};
// A type that is not in this table gets no icon.
const icon_cell row_icons[] = {{1, 34}, {2, 48}, {3, 62}, {4, 90}, {5, 146}, {7, 104}, {8, 118}, {10, 132}};
}  // namespace

// scroll is the row drawn in the middle, not at the top. Keys, slider and wheel move it before it
// is clamped, and only then is a click turned into a row and the rows drawn, so all of them use
// the same scroll. Returns 1 only for a double click inside the box.
int BTN_list_and_search(int slider_id, float x, float y, float w, float h, int* scroll, int* selected, int first,
	int last, std::string* typed, const std::string& label, BTN_name_cb name, void* name_ref, BTN_name_cb column,
	void* column_ref, BTN_type_cb type, void* type_ref)
{
	x = round_away(x);
	y = round_away(y);
	float width = w > 0 ? w : 290;
	if (h <= 0) h = 220;
	// Rows far enough apart that their 12-unit icons stand apart; n rows
	// above and below the centre row fit inside the box.
	const float pitch = BTN_list_row_pitch;
	// Rounds down, so the 2n + 1 rows take no more than h when h holds at least one row.
	int n = std::max(0, static_cast<int>((h / 2 - pitch / 2) / pitch));
	float bottom = y - h / 2, top = y + h / 2;
	int id = static_cast<int>(x) * 8192 + static_cast<int>(y);
	bool inside = mouse_in(x, x + width, bottom, top);
	bool clicked = !mbar.any_open() && mnw.clicked[0] && inside;
	bool focused = list_queue.register_focus(id, focus_mask_list, clicked);
	if (focused && current_list_id != id) {
		type_ahead.clear();
		current_list_id = id;
	}
	// Code 40 goes to the next row and 38 to the one before. Both may step past the ends; when
	// there are rows, the clamps further down bring them back.
	list_queue.take(id, [&](int ch, int vkey, int) {
		if (vkey == 40) {
			++*selected;
			if (*selected > *scroll + n) *scroll = *selected - n;
		} else if (vkey == 38) {
			--*selected;
			if (*selected < *scroll - n) *scroll = *selected + n;
		} else if ((ch >= 32 && ch < 127) || ch >= 128) {
			// Code points of 128 and up are printable as they are and go in
			// as UTF-8; the C library's tests never see them.
			if (xtim.real_time - last_type_ahead > 1.0f) type_ahead.clear();
			// Keys at most a second apart build one prefix: "b" and then "a" look for "ba", but
			// after a longer pause only for "a".
			last_type_ahead = xtim.real_time;
			if (!BTN_utf8_encode(ch, type_ahead)) return;
			// Takes the first match from the top. Without one the selection stays, and the prefix
			// keeps what was typed.
			for (int i = first; i <= last && name; ++i) {
				if (starts_with_nocase(name(i, name_ref), type_ahead)) {
					*selected = i;
					keep_near(i, n, scroll);
					break;
				}
			}
		}
	});
	if (typed) BTN_enterstring(x + 35, y - 131, typed, 36, label, 252, 1);
	// An empty list still shows its box and its slider's track.
	BTN_frame2(19, x, bottom, width, h, "", 1);
	BTN_vert_slider(slider_id, x + width + 16, bottom, top, first, std::max(first, last), scroll);
	if (last < first) return 0;
	if (inside) {
		*scroll -= mnw.wheel_clicks;
		// Uses up the wheel, so a list drawn later does not scroll as well.
		mnw.wheel_clicks = 0;
	}
	if (*scroll < first) *scroll = first;
	if (*scroll > last) *scroll = last;
	int result = 0;
	// y grows upwards and row numbers downwards: a click 1.2 pitches above the middle selects
	// scroll - 1. Clicks beyond the last row end up on it through the clamp below.
	if (mnw.clicked[0] && inside) {
		*selected = *scroll - static_cast<int>(round_away((mnw.mouse_y - y) / pitch));
		result = mnw.double_click[0] ? 1 : 0;
	}
	if (*selected < first) *selected = first;
	if (*selected > last) *selected = last;
	for (int i = *scroll - n; i <= *scroll + n; ++i) {
		// Near the ends part of the box stays blank; with scroll at 0 the first row sits in the
		// middle.
		if (i < first || i > last) continue;
		float ry = y - pitch * (i - *scroll);
		// The selection bar goes under its row, which stays as bright as
		// the others; framed as the focus is, so it reads on any list.
		if (i == *selected) {
			BTN_fill_rect(54, 0.3f, x + 17, ry - pitch / 2, width - 21, pitch);
			BTN_frame_rect(54, 1, x + 17, ry - pitch / 2, width - 21, pitch);
		}
		if (name) BTN_draw_text(54, x + 20, ry - 4, name(i, name_ref), 9999, 0);
		if (column) BTN_draw_text(54, x + 242, ry - 4, column(i, column_ref), 9999, 0);
		if (type) {
			int t = type(i, type_ref);
			for (const icon_cell& ic : row_icons)
				if (ic.type == t) BTN_sheet_quad(1021, 61, 1, x + 4, ry - 6, x + 16, ry + 6, ic.s0, 82, ic.s0 + 12, 94);
		}
	}
	if (focused) BTN_frame_rect(54, 1, x, bottom, width, h);
	return result;
}

int BTN_horz_slider(float x, float y, float w, int colour, float lo, float hi, float* value, int enabled,
	std::string label, std::string text)
{
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	BTN_frame1(7, x + w / 2, y, w, 61);
	BTN_util_draw_label(x - 8, y, 0, left, 0);
	BTN_util_draw_label(x + w + 8, y, 2, right, 0);
	BTN_draw_text(52, x + w / 2, y + 15, text, 9999, 1);
	if (mouse_in(x, x + w, y - 7, y + 7)) help.text = tip;
	float lo2 = std::min(lo, hi), hi2 = std::max(lo, hi);
	float f = lo == hi ? w / 2 : (w / (hi - lo)) * (*value - lo);
	if (f < 0) f = 0;
	if (f > w) f = w;
	[[maybe_unused]] static int slider_grabbed = 0;  // kept for a caller that wants the drag state
	int result = 0;
	// The press may land up to 20 units outside the bar, and the value follows the mouse only
	// while it stays in that zone.
	if (enabled && mnw.button_down[0] && mouse_in(x - 20, x + w + 20, y - 20, y + 20)) {
		// From 0 to 10 on a bar 200 wide, a mouse 50 units from the left end gives 2.5. An empty
		// range or zero width gives the middle value instead of dividing by zero.
		float v = lo2 == hi2 ? (lo2 + hi2) / 2 : lo2 + (hi2 - lo2) * (mnw.mouse_x - x) / w;
		if (w == 0) v = (lo2 + hi2) / 2;
		*value = std::min(hi2, std::max(lo2, v));
		slider_grabbed = 1;
		result = 1;
	} else if (!mnw.button_down[0]) {
		slider_grabbed = 0;
	}
	if (colour != 85 && f > 0) {
		// Makes the width even, so that its half is whole: 7.6 is cut to 7 and becomes 8.
		float f2 = 2 * round_away(static_cast<float>(static_cast<int>(f)) / 2);
		BTN_frame1(8, x + f2 / 2, y + 4, f2, colour);
	}
	if (enabled) {
		float k = lo2 == hi2 ? x + w / 2 : x + (w / (hi2 - lo2)) * (*value - lo2);
		if (k < x) k = x;
		if (k > x + w) k = x + w;
		BTN_sheet_quad(1021, 61, 1, k - 9, y + 2 - 11, k + 9, y + 2 + 11, 263, 267, 281, 289);
	}
	return result;
}

namespace {
// One flag for each slot, so sliders shown together need different slots from 0 to 3.
int slider_grabbed[4] = {};
}

// y1 is the bottom and y2 the top, with lo at the top. For y1 0, y2 220 and a range of 0 to 100,
// value 50 puts the knob at 109.5.
int BTN_vert_slider(int slot, float x, float y1, float y2, int lo, int hi, int* value)
{
	BTN_frame0(0, x, round_away((y1 + y2) / 2), y2 - y1);
	if (hi <= lo) return 0;
	float top_k = y2 - 10, bot_k = y1 + 9;
	float k = (*value - lo) * (bot_k - top_k) / (hi - lo) + top_k;
	// On a very short track top_k can lie below bot_k, hence the limits taken in either order.
	k = std::min(std::max(k, std::min(top_k, bot_k)), std::max(top_k, bot_k));
	if (slot < 0 || slot > 3) __MACIBM_alert(0, "Too many sliders!", "", "", "", 3, butn_src, 973);
	bool column = mnw.mouse_x >= x - 11 && mnw.mouse_x <= x + 11;
	bool dragging = false;
	if (mnw.button_down[0]) {
		// Once grabbed, the knob follows the mouse even outside the column, until the button is
		// released.
		if (column && mnw.mouse_y >= k - 11 && mnw.mouse_y <= k + 11) slider_grabbed[slot] = 1;
		if (slider_grabbed[slot]) {
			float span = (y1 + 11) - (y2 - 11);
			// span is negative because lo is at the top. With y1 0 and y2 220, a mouse at 110 is
			// halfway down the 198 units, which gives 50 in a range of 0 to 100.
			float v = span == 0 ? (lo + hi) / 2.0f : lo + (hi - lo) * (mnw.mouse_y - (y2 - 11)) / span;
			v = std::min(std::max(v, static_cast<float>(lo)), static_cast<float>(hi));
			*value = static_cast<int>(v);
			dragging = true;
		}
	} else {
		slider_grabbed[slot] = 0;
	}
	// One step for the click itself, then more on the timer's ticks while the button is held.
	bool act = mnw.clicked[0] || (mnw.held_long[0] && xtim.real_ticks[5]);
	if (!dragging && act && column) {
		float my = mnw.mouse_y;
		if (my >= y2 && my <= y2 + 20) *value -= 1;
		if (my >= y1 - 20 && my <= y1) *value += 1;
		// A press on the track moves ten rows towards the mouse.
		if (my >= y1 && my <= y2) *value += my < k ? 10 : -10;
	}
	if (*value < lo) *value = lo;
	if (*value > hi) *value = hi;
	int c = dragging ? 56 : 61;
	BTN_sheet_quad(1021, c, 1, x - 9, y2 - 3, x + 9, y2 + 19, 83, 266, 101, 288);
	BTN_sheet_quad(1021, c, 1, x - 9, k - 12, x + 9, k + 12, 83, 240, 101, 264);
	BTN_sheet_quad(1021, c, 1, x - 9, y1 - 21, x + 9, y1 + 1, 83, 216, 101, 238);
	return slider_grabbed[slot];
}
