// Scroll bars and the row-by-row scrolling list.
#include <cmath>

#include "Quorvex/OGL/OGL_camera.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

namespace {
const char* const butn_src = "Quorvex/objects/butn";

// One orientation's operated bar.
struct bar_state {
	int sel_id = -1;
	int sel_part = -1;
	float slop = 0;
};
bar_state horz_state, vert_state;

// Draws a horizontal (vertical false) bar's arrow centred at c on the axis.
void arrow(bool vertical, float along, float across, int colour, float s0, float t0, float s1, float t1)
{
	float hw = (s1 - s0) / 2, hh = (t1 - t0) / 2;
	if (vertical)
		BTN_sheet_quad(1021, colour, 1, across - hw, along - hh, across + hw, along + hh, s0, t0, s1, t1);
	else
		BTN_sheet_quad(1021, colour, 1, along - hw, across - hh, along + hw, across + hh, s0, t0, s1, t1);
}

// The bar on the line `across` from a1 to a2; the mouse's coordinate along
// the axis is m, across it n.
bool scrollbar(bool vertical, bar_state& st, int id, float across, float a1, float a2, int range, int page, int* v)
{
	float m = vertical ? mnw.mouse_y : mnw.mouse_x, n = vertical ? mnw.mouse_x : mnw.mouse_y;
	if (vertical)
		BTN_frame_y(2, across, a1, a2, 61);
	else
		BTN_frame_x(0, a1, a2, across, 61);
	if (range < 1) return false;
	int v_old = *v;
	float len = static_cast<float>(page) / (page + range) * (a2 - a1);
	if (len < 0.04f * (a2 - a1)) len = 0.04f * (a2 - a1);
	float start = std::roundf(interp(0, a1, range, a2 - len, v_old));
	float end = std::roundf(interp(0, a1 + len, range, a2, v_old));
	start = std::min(std::max(start, a1), a2);
	end = std::min(std::max(end, a1), a2);
	int part = -1;
	if (std::fabs(n - across) <= 9) {
		if (m >= a1 - 11 && m <= a1) part = 0;
		if (m >= a1 && m <= start) part = 1;
		if (m >= start && m <= end) part = 2;
		if (m >= end && m <= a2) part = 3;
		if (m >= a2 && m <= a2 + 11) part = 4;
	}
	auto step = [&](int p) {
		static const int sign[5] = {-1, -1, 0, 1, 1};
		int amount = (p == 1 || p == 3) ? page : 1;
		*v += sign[p] * amount;
		if (*v < 0) *v = 0;
		if (*v > range) *v = range;
	};
	bool mine = st.sel_id == id;
	if (mnw.clicked[0]) {
		if (part >= 0) {
			st.slop = m - start;
			st.sel_part = part;
			st.sel_id = id;
			mine = true;
			step(part);
		}
	} else if (!mnw.button_down[0]) {
		st.sel_id = -1;
		mine = false;
	} else if (mine && st.sel_part == 2) {
		*v = static_cast<int>(interp(a1, 0, a2 - len, range, m - st.slop));
	} else if (mine && part == st.sel_part && xtim.real_ticks[5]) {
		step(part);
	}
	bool held = mnw.clicked[0] || mnw.button_down[0];
	int thumb_colour = mine && st.sel_part == 2 && held ? 56 : 61;
	if (vertical)
		BTN_frame_y(3, across, start, end, thumb_colour);
	else
		BTN_frame_x(1, start, end, across, thumb_colour);
	int hi_colour = mine && st.sel_part == 4 && part == 4 ? 56 : 61;
	int lo_colour = mine && st.sel_part == 0 && part == 0 ? 56 : 61;
	if (vertical) {
		arrow(true, a2 + 8, across, hi_colour, 83, 266, 101, 288);
		arrow(true, a1 - 10, across, lo_colour, 83, 216, 101, 238);
	} else {
		arrow(false, a2 + 8, across, hi_colour, 154, 216, 176, 234);
		arrow(false, a1 - 8, across, lo_colour, 102, 216, 124, 234);
	}
	return *v != v_old;
}
}  // namespace

void BTN_frame_x(int style, float x1, float x2, float y, int colour)
{
	if (style != 0 && style != 1) __MACIBM_alert(0, "Bad BTN_frame0 call!", "", "", "", 3, butn_src, 436);
	if (y != std::floor(y)) __MACIBM_alert(0, "BTN_frame0 non-int x_center!", "", "", "", 3, butn_src, 437);
	if (style == 0) {
		BTN_sheet_quad(1021, colour, 1, x1 - 4, y - 10, x1 + 4, y + 10, 135, 235, 143, 255);
		BTN_sheet_quad(1021, colour, 1, x1 + 4, y - 10, x2 - 4, y + 10, 143, 235, 168, 255);
		BTN_sheet_quad(1021, colour, 1, x2 - 4, y - 10, x2 + 4, y + 10, 168, 235, 176, 255);
	} else {
		BTN_sheet_quad(1021, colour, 1, x1 - 6, y - 9, x1 + 4, y + 9, 125, 216, 135, 234);
		BTN_sheet_quad(1021, colour, 1, x1 + 4, y - 9, x2 - 4, y + 9, 135, 216, 143, 234);
		BTN_sheet_quad(1021, colour, 1, x2 - 4, y - 9, x2 + 6, y + 9, 143, 216, 153, 234);
	}
}

void BTN_frame_y(int style, float x, float y1, float y2, int colour)
{
	if (style != 2 && style != 3) __MACIBM_alert(0, "Bad BTN_frame0 call!", "", "", "", 3, butn_src, 380);
	if (x != std::floor(x)) __MACIBM_alert(0, "BTN_frame0 non-int x_center!", "", "", "", 3, butn_src, 381);
	if (style == 2) {
		BTN_sheet_quad(1021, colour, 1, x - 10, y1 - 4, x + 10, y1 + 10, 102, 248, 122, 262);
		BTN_sheet_quad(1021, colour, 1, x - 10, y1 + 10, x + 10, y2 - 10, 102, 262, 122, 274);
		BTN_sheet_quad(1021, colour, 1, x - 10, y2 - 10, x + 10, y2 + 4, 102, 274, 122, 288);
	} else {
		BTN_sheet_quad(1021, colour, 1, x - 9, y1 - 5, x + 9, y1 + 5, 83, 239, 101, 249);
		BTN_sheet_quad(1021, colour, 1, x - 9, y1 + 5, x + 9, y2 - 5, 83, 249, 101, 255);
		BTN_sheet_quad(1021, colour, 1, x - 9, y2 - 5, x + 9, y2 + 5, 83, 255, 101, 265);
	}
}

bool BTN_horz_scrollbar(float y, float x1, float x2, int range, int page, int* v)
{
	int id = static_cast<int>(x1) * 8192 + static_cast<int>(y);
	return scrollbar(false, horz_state, id, y, x1, x2, range, page, v);
}

bool BTN_vert_scrollbar(float x, float y1, float y2, int range, int page, int* v)
{
	int id = static_cast<int>(x) * 8192 + static_cast<int>(y1);
	return scrollbar(true, vert_state, id, x, y1, y2, range, page, v);
}

BTN_scrolling_list::BTN_scrolling_list(int content_width, int row_height, int left, int bottom, int right, int top)
	: content_width(content_width), row_height(row_height), left(left), bottom(bottom), right(right), top(top)
{
}

void BTN_scrolling_list::start(int count)
{
	int W = static_cast<int>(wins.dlg_w), H = static_cast<int>(wins.dlg_h);
	l = left < 0 ? left + W : left;
	r = right < 0 ? right + W : right;
	b = bottom < 0 ? bottom + H : bottom;
	t = top < 0 ? top + H : top;
	int wv = r - l, hv = t - b;
	row_count = count;
	int h_range = content_width ? std::max(0, content_width - wv) : 0;
	int v_range = std::max(0, row_height * count - hv);
	v_scroll -= mnw.wheel_clicks;
	mnw.wheel_clicks = 0;
	h_scroll = std::min(std::max(h_scroll, 0), h_range);
	// The bar's value grows upwards; the list's scroll grows downwards.
	int up = v_range - std::min(std::max(v_scroll, 0), v_range);
	BTN_vert_scrollbar(static_cast<float>(r + 17), static_cast<float>(b), static_cast<float>(t), v_range, hv, &up);
	v_scroll = v_range - up;
	if (content_width) BTN_horz_scrollbar(static_cast<float>(b - 17), static_cast<float>(l), static_cast<float>(r), h_range, wv, &h_scroll);
	BTN_frame2(19, static_cast<float>(l), static_cast<float>(b), static_cast<float>(wv), static_cast<float>(hv), "", 1);
	BTN_push_clip(l, b, r, t);
	for (int top_edge = v_scroll + t; top_edge > b && row_height > 0; top_edge -= 2 * row_height)
		BTN_rgba_quad(0, 0.5f, 0.5f, 0.05f, static_cast<float>(l), static_cast<float>(top_edge - row_height),
			static_cast<float>(r), static_cast<float>(top_edge));
	row = -1;
	x = l - h_scroll;
	y = v_scroll + t + row_height;
}

int BTN_scrolling_list::next()
{
	y -= row_height;
	++row;
	if (row < row_count) return 1;
	BTN_pop_clip();
	return 0;
}
