/*
 * Runs one frame of pointer work for a window: it draws the hover text in a framed box beside a
 * resting mouse, then settles which pointer is seen. The requested cursor kind selects the system
 * pointer, none, or a quad cut from the interface sheet. Two file-level flags carry the pointer's
 * state between frames, so the system cursor is touched only on a change.
 */
#include "Quorvex/objects/help.h"

#include <algorithm>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

help_class help;

namespace {
int OS_mouse_showing = 1;
int mouse_was_plugin = 0;

// In each row l + r equals sx2 - sx1 and b + t equals sy2 - sy1; a new row must keep this or its
// image is stretched.
struct cursor_row {
	int kind;
	float sx1, sx2, sy1, sy2;
	float l, r, b, t;
	float dx, dy;
};
// Rectangles of the interface sheet, x from the left and y from the bottom.
const cursor_row cursor_rows[] = {
	{3, 199, 261, 328, 357, 31, 31, 14, 15, 0, 0},
	{4, 199, 230, 328, 357, 15, 16, 14, 15, 6, 1},
	{5, 230, 261, 328, 357, 15, 16, 14, 15, -4, 1},
	{6, 199, 261, 291, 327, 31, 31, 18, 18, 0, 0},
	{7, 199, 230, 291, 327, 15, 16, 18, 18, 1, 1},
	{8, 230, 261, 291, 327, 15, 16, 18, 18, 0, 1},
	{9, 262, 326, 310, 357, 32, 32, 23, 24, 0, 0},
	{10, 262, 294, 310, 357, 16, 16, 23, 24, -3, 1},
	{11, 294, 326, 310, 357, 16, 16, 23, 24, 5, 1},
	{12, 487, 506, 309, 357, 9, 10, 24, 24, 0, 0},
	{13, 487, 506, 309, 333, 9, 10, 12, 12, 1, -5},
	{14, 487, 506, 333, 357, 9, 10, 12, 12, 1, 5},
	{15, 262, 326, 291, 309, 32, 32, 9, 9, 0, 0},
	{16, 262, 294, 291, 309, 16, 16, 9, 9, 0, 0},
	{17, 294, 326, 291, 309, 16, 16, 9, 9, 0, 0},
	{18, 328, 358, 325, 355, 15, 15, 15, 15, 0, 0},
	{19, 328, 358, 293, 323, 15, 15, 15, 15, 0, 0},
	{20, 168, 198, 325, 355, 15, 15, 15, 15, 0, 0},
	{21, 168, 198, 293, 323, 15, 15, 15, 15, 0, 0},
	{22, 199, 239, 250, 290, 20, 20, 20, 20, 0, 0},
	{23, 456, 486, 325, 355, 15, 15, 15, 15, 0, 0},
	{24, 424, 454, 325, 355, 15, 15, 15, 15, 0, 0},
};
const cursor_row cursor_other = {25, 200, 230, 293, 323, 15, 15, 15, 15, 0, 0};
}  // namespace

float help_class::box_height(size_t bytes)
{
	// Each full 50 bytes add 10 units: 1000 bytes give 20 * 10 + 20 = 220, while 120 bytes give
	// 40, which the lower limit raises to 60.
	float h = static_cast<float>(bytes / 50) * 10 + 20;
	return std::min(300.0f, std::max(60.0f, h));
}

void help_class::box_place(float mx, float my, float h, float* x, float* y)
{
	// Positions count from the dialog's origin, so the window's limits are shifted by it: with
	// dlg_x at 100, x may go down to -90.
	float ox = wins.dlg_x, oy = wins.dlg_y;
	float gw = static_cast<float>(wins.gl_w), gh = static_cast<float>(wins.gl_h);
	*x = mx - 415;
	if (*x < 10 - ox)
		*x = 10 - ox;
	else
		*x = std::min(*x, gw - 10 - ox - 400);
	*y = my + 15;
	if (*y < 10 - oy)
		*y = 10 - oy;
	else
		*y = std::min(*y, gh - 20 - oy - h);
}

help_class::cursor_quad help_class::cursor_for(int kind, int button_held)
{
	const cursor_row* row = &cursor_other;
	for (const cursor_row& r : cursor_rows)
		if (r.kind == kind) row = &r;
	cursor_quad q{row->sx1, row->sx2, row->sy1, row->sy2, row->l, row->r, row->b, row->t, row->dx, row->dy};
	// The two hands close while the button is held.
	if ((kind == 18 || kind == 19) && button_held) {
		q.sx1 = 360;
		q.sx2 = 390;
	}
	return q;
}

void help_class::mouse_help_per_wind(int window)
{
	float idle = xtim.real_time - mnw.last_activity_time;
	if (!text.empty() && idle > 1) {
		float h = box_height(text.size());
		float x, y;
		box_place(mnw.mouse_x, mnw.mouse_y, h, &x, &y);
		BTN_frame2(17, x - 10, y - 10, 420, h + 20, "", 1);
		OGL_string(56, x + 3, y + h - 11, text, 394, 0, 0, 1);
	}
	// Dropped even when no box was drawn, so a control must leave its text again each frame.
	text.clear();

	if (window == 0 && idle > 10) mnw.cursor_kind = 2;
	// Comes after the idle rule so that a system window keeps the system pointer however long the
	// mouse rests.
	if (MACIBM_is_system_win(window)) mnw.cursor_kind = 0;
	int req = mnw.cursor_kind;
	if (req >= 2 && OS_mouse_showing) {
		WIN_hide_cursor();
		OS_mouse_showing = 0;
	} else if (req < 2 && !OS_mouse_showing) {
		WIN_show_cursor();
		OS_mouse_showing = 1;
	}

	if (req == 1) {
		// Kind 1 leaves the pointer's shape alone; the flag makes the next frame with another kind
		// set the arrow, once.
		mouse_was_plugin = 1;
		return;
	}
	if (mouse_was_plugin) {
		mouse_was_plugin = 0;
		WIN_set_cursor_to_arrow();
	}
	if (req < 3) return;
	cursor_quad q = cursor_for(req, mnw.button_down[0]);
	// The offset shifts the image against the pointer: kind 4 has dx 6, so at mouse_x 100 it spans
	// 79 to 110.
	float mx = mnw.mouse_x - q.dx, my = mnw.mouse_y - q.dy;
	const float k = 1.0f / 512;
	OGL_2dquad(1021, 61, 1, mx - q.l, my - q.b, q.sx1 * k, q.sy1 * k, mx - q.l, my + q.t, q.sx1 * k, q.sy2 * k,
		mx + q.r, my + q.t, q.sx2 * k, q.sy2 * k, mx + q.r, my - q.b, q.sx2 * k, q.sy1 * k, 1, 1, 0);
}
