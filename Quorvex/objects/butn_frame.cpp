// The painters that cut bars, boxes and close boxes from the interface
// sheet (slot 1021) and the button-label sheet (slot 1022).
#include <cmath>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/wins.h"

namespace {
const char* const butn_src = "Quorvex/objects/butn";

// The sheet strip holds left cap, tile and right cap side by side from s0: style 1 has them at 1
// to 11, 11 to 91 and 91 to 101. below and above are screen distances from y, and extra widens the
// bar beyond the requested width.
struct bar_style {
	float cap, tile, s0, t0, t1, below, above, extra;
	int slot;
};
// Styles 1 to 13: caps, middle tile and strip of each bar.
const bar_style bar_styles[13] = {
	{10, 80, 1, 487, 513, 13, 13, 0, 1021},
	{20, 60, 102, 487, 513, 13, 13, 0, 1021},
	{10, 32, 304, 486, 512, 13, 13, 0, 1021},
	{10, 32, 304, 459, 485, 13, 13, 0, 1021},
	{10, 8, 112, 161, 177, 8, 8, 0, 1021},
	{10, 8, 83, 161, 177, 8, 8, 0, 1021},
	{10, 45, 240, 242, 266, 12, 12, 0, 1021},
	{7, 2, 289, 219, 235, 8, 8, 0, 1021},
	{10, 31, 262, 133, 159, 13, 13, 4, 1021},
	{26, 16, 357, 488, 512, 12, 12, 4, 1021},
	{16, 16, 926, 96, 127, 15.5f, 15.5f, 0, 1022},
	{16, 16, 975, 96, 127, 15.5f, 15.5f, 0, 1022},
	{16, 16, 877, 96, 127, 15.5f, 15.5f, 0, 1022},
};

// L, B and T are how far the drawn box reaches outside the requested rectangle. On the sheet the
// columns run side, tile_w, side from s0 and the rows bottom, tile_h, top from t0.
struct box_style {
	int slot;
	float L, B, T, side, tile_w, bottom, tile_h, top, s0, t0;
	int title_colour;
	float title_dy;  // title y = y + h - title_dy
};
// Styles 14 to 23: the nine cells of each box.
const box_style box_styles[10] = {
	{1021, 9, 14, 4, 35, 30, 30, 40, 30, 1, 358, 49, 13},
	{1021, 9, 14, 4, 35, 30, 30, 40, 30, 102, 358, 52, 16},
	{1021, 9, 14, 4, 35, 30, 30, 40, 30, 203, 358, 52, 16},
	{1021, 9, 14, 4, 35, 30, 30, 40, 30, 304, 358, 52, 16},
	{1021, 9, 14, 4, 35, 30, 30, 40, 30, 405, 358, 56, 16},
	{1021, 2, 2, 2, 23.8f, 20.4f, 20.4f, 27.2f, 20.4f, 1, 289, 52, 16},
	{1021, 8, 13, 2, 20, 2, 26, 2, 14, 70, 315, 52, 16},
	{1021, 15, 15, 15, 14.7f, 12.6f, 12.6f, 16.8f, 12.6f, 113, 315, 52, 16},
	{1021, 6, 9, 4, 15.4f, 13.2f, 13.2f, 17.6f, 13.2f, 440, 12, 52, 16},
	{1022, 1, 1, 1, 14.35f, 12.3f, 12.3f, 16.4f, 12.3f, 982, 2, 52, 16},
};

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool in_box(float x0, float y0, float x1, float y1)
{
	return mnw.mouse_x >= x0 && mnw.mouse_x <= x1 && mnw.mouse_y >= y0 && mnw.mouse_y <= y1;
}
}  // namespace

// Gives the rectangle BTN_frame1 covers without drawing it, so the rounding, extra width and 3
// pixel drop here must stay in step with that function.
void BTN_frame1_extent(int style, float x, float y, float w, float* left, float* bottom, float* right, float* top)
{
	const bar_style& st = bar_styles[(style < 1 || style > 13 ? 3 : style) - 1];
	// Rounding the half width keeps W even before extra is added: style 9 with w 101 gives 2 * 51
	// + 4 = 106.
	float W = 2 * std::round(w * 0.5f) + st.extra;
	if (style <= 2) y -= 3;
	*left = std::round(x) - W / 2;
	*right = *left + W;
	*bottom = y - st.below;
	*top = y + st.above;
}

void BTN_frame1(int style, float x, float y, float w, int colour)
{
	if (style < 1 || style > 13) __MACIBM_alert(0, "Bad BTN_frame1 call!", "", "", "", 3, butn_src, 573);
	const bar_style& st = bar_styles[style - 1];
	float xi = std::round(x);
	float hw = std::round(w * 0.5f);
	float W = 2 * hw + st.extra;
	if (style <= 2) y -= 3;
	float left = xi - W / 2, lo = y - st.below, hi = y + st.above;
	// One more tile than fits whole, the last being cut at the right cap. With W 106, cap 10 and
	// tile 31, 86 / 31 gives 2 + 1 = 3 tiles. As the bar narrows, n of 0 leaves the two caps, -1
	// the right cap alone, and less draws nothing.
	int n = static_cast<int>((W - 2 * st.cap) / st.tile) + 1;
	if (n < -1) return;
	float mid = st.s0 + st.cap, rs = st.s0 + st.cap + st.tile;
	auto quad = [&](float a, float b, float s0, float s1) {
		BTN_sheet_quad(st.slot, colour, 1, left + a, lo, left + b, hi, s0, st.t0, s1, st.t1);
	};
	if (n >= 0) {
		quad(0, st.cap, st.s0, mid);
		for (int i = 0; i < n; ++i) {
			float a = st.cap + i * st.tile, b = a + st.tile, s1 = rs;
			if (b > W - st.cap) {
				float L = W - st.cap - a;
				b = W - st.cap;
				// The cut tile uses fewer sheet pixels than screen pixels: in the case above L is
				// 24 and 31 * 24 / 41 is about 18. The clamp holds the edge inside the tile when L
				// is negative.
				s1 = clampf(mid + st.tile * L / (st.cap + st.tile), mid, rs);
			}
			quad(a, b, mid, s1);
		}
	}
	quad(W - st.cap, W, rs, rs + st.cap);
}

// Draws a close box in both top corners and returns 1 on a click in either. A click on the left
// one returns before the right one is drawn.
int BTN_zap_boxes(int pressed)
{
	float W = wins.dlg_w, H = wins.dlg_h;
	float t0 = pressed ? 197 : 178;
	BTN_sheet_quad(1021, 61, 1, 7, H - 19, 25, H - 1, 120, t0, 138, t0 + 18);
	if (mnw.clicked[0] && in_box(7, H - 19, 25, H - 1)) return 1;
	BTN_sheet_quad(1021, 61, 1, W - 25, H - 19, W - 7, H - 1, 120, t0, 138, t0 + 18);
	return mnw.clicked[0] && in_box(W - 25, H - 19, W - 7, H - 1) ? 1 : 0;
}

void BTN_frame2(int style, float x, float y, float w, float h, std::string title, float alpha)
{
	if (style < 14 || style > 23) __MACIBM_alert(0, "Bad BTN_frame2 call!", "", "", title, 3, butn_src, 640);
	const box_style& st = box_styles[style - 14];
	float title_x = style == 23 ? x + 10 : x + w / 2 - BTN_measure(title) / 2;
	float x0 = x - st.L, y0 = y - st.B, Wo = w + 2 * st.L, Ho = h + st.B + st.T;
	// With style 16 and w 400, Wo is 418 and 348 / 30 gives 11 + 1 = 12 columns, the last one 18
	// wide.
	int c = static_cast<int>((Wo - 2 * st.side) / st.tile_w) + 1;
	// No 1 is added here because the row loop below runs to r inclusive.
	int r = static_cast<int>((Ho - st.bottom - st.top) / st.tile_h);
	if (r < 0) r = 0;
	float ms = st.s0 + st.side, rs = ms + st.tile_w;
	auto row = [&](float ya, float yb, float ta, float tb) {
		if (c < -1) return;
		BTN_sheet_quad(st.slot, 61, alpha, x0, ya, x0 + st.side, yb, st.s0, ta, ms, tb);
		if (c == -1) return;
		for (int i = 0; i < c; ++i) {
			float a = x0 + st.side + i * st.tile_w, b = a + st.tile_w;
			if (b > x0 + Wo - st.side) b = x0 + Wo - st.side;
			// Unlike BTN_frame1, a cut tile is cropped rather than squeezed: it takes as many
			// sheet pixels as it covers on screen.
			BTN_sheet_quad(st.slot, 61, alpha, a, ya, b, yb, ms, ta, ms + clampf(b - a, 0, st.tile_w), tb);
		}
		BTN_sheet_quad(st.slot, 61, alpha, x0 + Wo - st.side, ya, x0 + Wo, yb, rs, ta, rs + st.side, tb);
	};
	float mt = st.t0 + st.bottom;
	row(y0, y0 + st.bottom, st.t0, mt);
	for (int j = 0; j <= r; ++j) {
		float a = y0 + st.bottom + j * st.tile_h, b = a + st.tile_h;
		if (b > y0 + Ho - st.top) b = y0 + Ho - st.top;
		row(a, b, mt, mt + clampf(b - a, 0, st.tile_h));
	}
	row(y0 + Ho - st.top, y0 + Ho, mt + st.tile_h, mt + st.tile_h + st.top);
	BTN_draw_text(st.title_colour, title_x, y + h - st.title_dy, title, 9999, 0);
	if (style == 14) {
		int wn = wins.cur_win;
		bool plain = wn == 0 || (wn >= 994 && wn <= 997) || (wn >= 999 && wn <= 1003);
		// Called for the drawing; its click result is dropped here.
		if (!plain) BTN_zap_boxes(0);
	}
}

void BTN_frame0(int style, float x, float y, float h)
{
	if (style != 0) __MACIBM_alert(0, "Bad BTN_frame0 call!", "", "", "", 3, butn_src, 491);
	if (x != std::floor(x)) __MACIBM_alert(0, "BTN_frame0 non-int x_center!", "", "", "", 3, butn_src, 492);
	if (y != std::floor(y)) __MACIBM_alert(0, "BTN_frame0 non-int y_center!", "", "", "", 3, butn_src, 493);
	// The vertical twin of BTN_frame1, with 10 pixel caps and 20 pixel tiles. h 101 gives Hb 110
	// and m 5, and the fifth tile is cut to 10 pixels.
	float Hb = 2 * std::round(h * 0.5f) + 8;
	float bot = y - Hb / 2;
	int m = static_cast<int>((Hb - 20) / 20) + 1;
	if (m < -1) return;
	auto quad = [&](float a, float b, float t0, float t1) {
		BTN_sheet_quad(1021, 61, 1, x - 10, bot + a, x + 10, bot + b, 102, t0, 122, t1);
	};
	if (m >= 0) {
		quad(0, 10, 248, 258);
		for (int j = 0; j < m; ++j) {
			float a = 10 + 20 * j, b = a + 20, t1 = 278;
			if (b > Hb - 10) {
				float L = Hb - 10 - a;
				b = Hb - 10;
				t1 = clampf(258 + 20 * L / 30, 258, 278);
			}
			quad(a, b, 258, t1);
		}
	}
	quad(Hb - 10, Hb, 278, 288);
}

void BTN_util_element(float x, float y, float sx, float sy, float hw, float hh, int colour)
{
	BTN_sheet_quad(1021, colour, 1, x - hw, y - hh, x + hw, y + hh, sx - hw, sy - hh, sx + hw, sy + hh);
}

// Negative arguments ask for defaults. x and y are settled first because w and h are measured from
// them: in a 400 wide window x becomes 10 and w 380. right and top, which may be null, receive the
// position 10 pixels past the box.
void BTN_subwin(float bottom_reserve, int style, float x, float y, float w, float h, std::string title, float* right,
	float* top)
{
	if (x < 0) x = 10;
	if (y < 0) y = 10;
	if (w < 0) w = wins.dlg_w - 10 - x;
	if (h < 0) h = wins.dlg_h - 28 - y - bottom_reserve;
	BTN_frame2(style, x, y, w, h, title, 1);
	if (right) *right = x + w + 10;
	if (top) *top = y + h + 10;
}

void plot_dir(float x, float y, float* heading, int flag)
{
	float t0 = flag == 0 ? 315 : 272;
	// The needle turns about the dial's centre.
	float a = -*heading * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
	auto at = [&](float px, float py, float* ox, float* oy) {
		*ox = x + px * c - py * s;
		*oy = y + px * s + py * c;
	};
	float xs[4], ys[4];
	const float corners[4][2] = {{-5, -21}, {-5, 21}, {5, 21}, {5, -21}};
	for (int i = 0; i < 4; ++i) at(corners[i][0], corners[i][1], &xs[i], &ys[i]);
	BTN_sheet_quad_corners(1021, 61, xs, ys, 156, t0, 166, t0 + 42);
	BTN_sheet_quad(1021, 61, 1, x - 28, y - 29, x + 28, y + 29, 178, 160, 234, 218);
	BTN_draw_number(54, x - 14, y - 2, *heading, 3, 0, 4, 0);
	if (mnw.button_down[0] && mnw.mouse_x >= x - 30 && mnw.mouse_x <= x + 30 && mnw.mouse_y >= y - 30 &&
		mnw.mouse_y <= y + 30) {
		// Passing the x offset first measures the angle clockwise from straight up: a point to the
		// right gives 90, one to the left -90, which becomes 270.
		float h = std::atan2(mnw.mouse_x - x, mnw.mouse_y - y) * 180 / 3.14159265f;
		if (h < 0) h += 360;
		// A tiny negative angle plus 360 can round to exactly 360 in a float, so it is folded back
		// to 0.
		if (h >= 360) h -= 360;
		*heading = h;
	}
}
