// The text field: the focused field drives the one editing engine that all
// fields share, through the edit host variables; the others draw their
// text plainly.
#include <cstring>

#include "Quorvex/OGL/OGL_edit.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_edit.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/help.h"

namespace {
std::string no_text;
std::string& host_text() { return OGLE_input ? *OGLE_input : no_text; }

void cb_visible(OGLE_Rec*, float* r)
{
	r[0] = static_cast<float>(OGLE_x);
	r[1] = static_cast<float>(OGLE_y - 2);
	r[2] = static_cast<float>(OGLE_x + OGLE_entry_dx);
	r[3] = static_cast<float>(OGLE_y - 2 + 11);
}

void cb_logical(OGLE_Rec* rec, float* r)
{
	cb_visible(rec, r);
	r[0] -= OGLE_dx;
	r[2] -= OGLE_dx;
	r[1] -= OGLE_dy;
	r[3] -= OGLE_dy;
	// One line, never wrapped, however long the text.
	const std::string& s = host_text();
	r[2] += 1024 + BTN_measure_range(s.data(), s.data() + s.size());
}

void cb_set_height(OGLE_Rec*, float) {}

void cb_scroll(OGLE_Rec*, float* xy)
{
	OGLE_dx = xy[0];
	OGLE_dy = xy[1];
}

void cb_text(OGLE_Rec*, const char** b, const char** e)
{
	std::string& s = host_text();
	*b = s.data();
	*e = s.data() + s.size();
}

void cb_replace(OGLE_Rec*, int start, int end, const char* tb, const char* te)
{
	OGLE_edit = 1;
	std::string& s = host_text();
	int len = static_cast<int>(s.size());
	if (start < 0) start = 0;
	if (end > len) end = len;
	if (start > end) start = end;
	s.replace(start, end - start, tb, tb < te ? te - tb : 0);
}

float cb_line_height(OGLE_Rec*) { return 11; }
float cb_measure(OGLE_Rec*, const char* b, const char* e) { return BTN_measure_range(b, e); }
int cb_fit_fwd(OGLE_Rec*, const char* b, const char* e, float w)
{
	return static_cast<int>(BTN_fit_forward(b, e, w) - b);
}
int cb_fit_rev(OGLE_Rec*, const char* b, const char* e, float w)
{
	return static_cast<int>(e - BTN_fit_reverse(b, e, w));
}

void cb_draw_string(OGLE_Rec*, const char* b, const char* e, float, float)
{
	BTN_draw_text(54, OGLE_x - OGLE_dx, OGLE_y - OGLE_dy, std::string(b, e), 9999, 0);
}

void cb_draw_selection(OGLE_Rec*, float* r)
{
	if (r[0] != r[2])
		BTN_fill_rect(66, 1, r[0], r[1], r[2] - r[0], r[3] - r[1]);
	else
		BTN_draw_line(54, BTN_caret_alpha(), r[0], r[1], r[2], r[3]);
}

const char* cb_word_break(OGLE_Rec*, const char* b, const char* e) { return BTN_word_break(b, e); }

const char* cb_next(OGLE_Rec*, const char* p)
{
	std::string& s = host_text();
	return BTN_utf8_next(s.data(), s.data() + s.size(), p);
}
int cb_next_pos(OGLE_Rec*, int pos)
{
	std::string& s = host_text();
	return BTN_utf8_next_pos(s.data(), s.data() + s.size(), pos);
}
int cb_prev_pos(OGLE_Rec*, int pos)
{
	std::string& s = host_text();
	return BTN_utf8_prev_pos(s.data(), s.data() + s.size(), pos);
}

OGLE_Rec* ogle = nullptr;
int focused_field_id = 0;
std::string laid_out;  // the text the engine last laid out

void relayout()
{
	OGLE_Repaginate(ogle);
	laid_out = host_text();
}
BTN_key_queue field_queue;

// Keeps the engine's selection inside the text the caller may have changed.
void clamp_selection()
{
	int len = static_cast<int>(host_text().size()), a = 0, b = 0;
	OGLE_GetSelection(ogle, &a, &b);
	if (b > len) b = len;
	if (b < 0) b = 0;
	if (a > b) a = b;
	if (a < 0) a = 0;
	OGLE_SetSelection(ogle, a, b);
}

void apply_key(int ch, int vkey, int flags)
{
	int a = 0, b = 0;
	OGLE_GetSelection(ogle, &a, &b);
	std::string& s = host_text();
	bool ctrl = flags & 4;
	if (ctrl && vkey == 88 && a != b) {
		BTN_text_to_clipboard(s.substr(a, b - a));
		OGLE_Key(ogle, 8, 0);
		return;
	}
	if (ctrl && vkey == 67) {
		BTN_text_to_clipboard(s.substr(a, b - a));
		return;
	}
	if (ctrl && vkey == 86) {
		std::string pasted;
		if (BTN_text_from_clipboard(pasted)) OGLE_ReplaceText(ogle, a, b, pasted.data(), pasted.data() + pasted.size());
		return;
	}
	// One line: Home and End go to its start and end, Shift selecting.
	if (vkey == 36 || vkey == 35) {
		int to = vkey == 36 ? 0 : static_cast<int>(s.size());
		int from = ogle->caret_at_end ? a : b;  // the end that stays
		ogle->caret_at_end = 1;
		ogle->desired_x = -1;
		if (flags & 1)
			OGLE_SetSelection(ogle, from, to);
		else
			OGLE_SetSelection(ogle, to, to);
		OGLE_RevealSelection(ogle);
		return;
	}
	// Keys with no editing meaning (Delete, Page Up and Down, Ctrl+letters)
	// and code points with no UTF-8 form change nothing.
	bool edit_char = ch == 8 || (ch >= 28 && ch <= 31);
	if (ch <= 0 || ch == 127 || (ch < 32 && !edit_char) || ch > 0x10FFFF) return;
	std::string bytes;
	int n = BTN_utf8_encode(ch, bytes);
	if (n == 0) return;
	OGLE_Key_MBCS(ogle, n, bytes.data(), flags & 1);
}
}  // namespace

const OGLE_Callbacks OGLE_cbs = {cb_visible, cb_logical, cb_set_height, cb_scroll, cb_text, cb_replace,
	cb_line_height, cb_measure, cb_fit_fwd, cb_fit_rev, cb_draw_string, cb_draw_selection, cb_word_break, cb_next,
	cb_next_pos, cb_prev_pos};

int BTN_enterstring(float x, float y, std::string* value, int maxlen, std::string label, float w, int take_focus)
{
	int id = static_cast<int>(x) * 8192 + static_cast<int>(y);
	if (!ogle) ogle = OGLE_Create(&OGLE_cbs, nullptr);
	// A press anywhere on the field's bar focuses it.
	float bl, bb, br, bt;
	BTN_frame1_extent(9, x + w / 2 - 2, y + 3, w + 10, &bl, &bb, &br, &bt);
	bool clicked = !mbar.any_open() && mnw.clicked[0] && BTN_mouse_on(bl, bb, br, bt);
	bool grab = clicked || (take_focus && BTN_no_focus_yet());
	bool focused = field_queue.register_focus(id, focus_mask_field, grab);
	OGLE_edit = 0;
	if (focused) {
		OGLE_x = static_cast<int>(x);
		OGLE_y = static_cast<int>(y - 1);
		OGLE_entry_dx = static_cast<int>(w);
		OGLE_input = value;
		if (focused_field_id != id) {
			OGLE_dx = OGLE_dy = 0;
			OGLE_SetSelection(ogle, 0, 0);
			// Reached by Tab or take_focus: everything starts selected.
			if (!clicked) OGLE_SetSelection(ogle, 0, static_cast<int>(value->size()));
			relayout();
		}
		focused_field_id = id;
		clamp_selection();
		// The caller may have replaced the text since the last frame.
		if (*value != laid_out) relayout();
		if (mnw.clicked[0])
			OGLE_Click(ogle, mnw.mouse_x, mnw.mouse_y, has_shiftkey());
		else if (mnw.button_down[0])
			OGLE_Drag(ogle, mnw.mouse_x, mnw.mouse_y);
	}
	// Keys typed before the focus moved on still belong to this field, as
	// long as the engine is still bound to its text.
	bool bound = focused_field_id == id && OGLE_input == value;
	field_queue.take(id, [&](int ch, int vkey, int flags) {
		if (bound) apply_key(ch, vkey, flags);
	});
	std::string left, right, tip;
	BTN_expand_label(label, &left, &right, &tip);
	BTN_frame1(9, x + w / 2 - 2, y + 3, w + 10, 61);
	BTN_util_draw_label(x - 12, y, 0, left, 0);
	BTN_util_draw_label(x + w + 6, y, 2, right, 0);
	// Clipped to the inside of the frame, not the line's band: accents over
	// capitals and descenders reach past the band.
	BTN_push_clip(static_cast<int>(x - 1), static_cast<int>(y - 6), static_cast<int>(x + w + 1), static_cast<int>(y + 13));
	if (focused) {
		if (*value != laid_out) relayout();  // keys changed it
		OGLE_Draw(ogle, 1);
	}
	else
		BTN_draw_text(54, x, y - 1, *value, 9999, 0);
	BTN_pop_clip();
	if (mnw.mouse_x >= x && mnw.mouse_x <= x + w && mnw.mouse_y >= y - 5 && mnw.mouse_y <= y + 15) help.text = tip;
	if (OGLE_edit && maxlen >= 0 && value->size() > static_cast<size_t>(maxlen)) {
		// Cut on a character boundary: the text may become a folder name.
		value->resize(BTN_utf8_cut(*value, static_cast<size_t>(maxlen)));
		if (focused) {
			clamp_selection();
			relayout();
		}
	}
	return OGLE_edit;
}

int BTN_enterstring(float x, float y, char* value, int maxlen, std::string label, float w, int take_focus)
{
	std::string s(value, strnlen(value, 499));
	int r = BTN_enterstring(x, y, &s, maxlen, label, w, take_focus);
	if (s.size() >= 500) __MACIBM_alert(0, "String too long!", s, "", "", 3, "Quorvex/GenH/zq_string", 186);
	std::memcpy(value, s.c_str(), s.size() + 1);
	return r;
}
