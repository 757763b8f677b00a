/*
 * Scrolls and zooms a viewport's first child, draws and drives the bars, and lays viewport and
 * bars out in one frame. Layout, drawing and input hand the viewport its bounds; it keeps a copy,
 * from which page, range and zoom centre are worked out, so one such call must come first. A bar
 * holds no scroll position: it asks its source for page, value and range, and writes a new value
 * back. Vertical offsets are stored from the content's top but reported from its bottom, since y
 * grows upwards.
 */
#include "Quorvex/GUI/GUI_scroll.h"

#include <algorithm>
#include <cmath>

#include "Quorvex/UTL/UTL_globals.h"

const float k_zoom[11] = {0.25f, 0.35f, 0.5f, 0.7f, 1.0f, 1.4f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f};

namespace {
float clamp_range(float v, float range) { return v < 0 ? 0 : (v > range ? range : v); }
}  // namespace

// ---- scroller

gui_scroller::gui_scroller(const std::string& b, bkgnd_mode_t mode, int z, gui_theme* theme)
	: gui_widget(theme), zoomable(z), bkgnd(b), bkgnd_mode(mode)
{
}

gui_scroller::gui_scroller(const std::string& b, bkgnd_mode_t mode, int z, gui_widget* parent)
	: gui_widget(parent), zoomable(z), bkgnd(b), bkgnd_mode(mode)
{
}

void gui_scroller::remember(const int* b) { std::copy(b, b + 4, last_bounds); }

float gui_scroller::get_zoom() { return k_zoom[std::clamp(zoom, 0, 10)]; }

float gui_scroller::get_page(int axis)
{
	return static_cast<float>(axis == 0 ? last_bounds[2] - last_bounds[0] : last_bounds[3] - last_bounds[1]);
}

// Content length less the visible length, never negative: 500 pixels in a 200 pixel view give 300,
// and content that fits gives 0.
float gui_scroller::get_range(int axis)
{
	int w = 0, h = 0;
	if (!children.empty()) children[0]->minimum_size(w, h);
	float r = static_cast<float>(axis == 0 ? w : h) - get_page(axis);
	return r < 0 ? 0 : r;
}

// A tied axis takes its master's offset first, then clamps it to this viewport's own range. With a
// vertical range of 300, a stored scroll_y of 0 (the content's top showing) is reported as 300.
float gui_scroller::get_value(int axis)
{
	if (x_master) scroll_x = x_master->scroll_x;
	if (y_master) scroll_y = y_master->scroll_y;
	if (axis == 0) {
		scroll_x = clamp_range(scroll_x, get_range(0));
		return scroll_x;
	}
	float range = get_range(1);
	scroll_y = clamp_range(scroll_y, range);
	return range - scroll_y;
}

// The vertical value is flipped back as in get_value. Nothing is clamped here: gui_scrollbar
// clamps before calling, and get_value clamps on the next read.
void gui_scroller::set_value(int axis, float v)
{
	if (axis == 1) v = get_range(1) - v;
	if (x_master) scroll_x = x_master->scroll_x;
	if (y_master) scroll_y = y_master->scroll_y;
	if (axis == 0)
		scroll_x = v;
	else
		scroll_y = v;
}

void gui_scroller::clamp_offsets()
{
	scroll_x = clamp_range(scroll_x, get_range(0));
	scroll_y = clamp_range(scroll_y, get_range(1));
}

void gui_scroller::copy_to_masters()
{
	if (x_master) x_master->scroll_x = scroll_x;
	if (y_master) y_master->scroll_y = scroll_y;
}

// A positive dy moves the view towards the content's top, which lowers scroll_y. The clamp comes
// first so that masters receive an offset within this viewport's range.
void gui_scroller::scroll_by(float dx, float dy)
{
	scroll_x += dx;
	scroll_y -= dy;
	clamp_offsets();
	copy_to_masters();
}

void gui_scroller::set_fill(int fx, int fy)
{
	fill_x = fx;
	fill_y = fy;
}

// A null master unties the axis and leaves the current offset in place.
void gui_scroller::slave_to_x(gui_scroller* master)
{
	x_master = master;
	if (master) scroll_x = master->scroll_x;
}

void gui_scroller::slave_to_y(gui_scroller* master)
{
	y_master = master;
	if (master) scroll_y = master->scroll_y;
}

void gui_scroller::minimum_size(int& w, int& h)
{
	w = h = 0;
	if (!children.empty()) children[0]->minimum_size(w, h);
}

void gui_scroller::compute_child_area(const int* b, int index, int* out)
{
	remember(b);
	int cw = 0, ch = 0;
	if (index >= 0 && static_cast<size_t>(index) < children.size()) children[index]->minimum_size(cw, ch);
	int width = b[2] - b[0], height = b[3] - b[1];
	if (fill_x) cw = std::max(cw, width);
	if (fill_y) ch = std::max(ch, height);
	scroll_y = clamp_range(scroll_y, static_cast<float>(std::max(ch - height, 0)));
	scroll_x = clamp_range(scroll_x, static_cast<float>(std::max(cw - width, 0)));
	// Read after the clamps, so a tied viewport uses its master's offset exactly, even when its
	// own content is smaller.
	if (x_master) scroll_x = x_master->scroll_x;
	if (y_master) scroll_y = y_master->scroll_y;
	out[0] = static_cast<int>(static_cast<float>(b[0]) - scroll_x);
	out[2] = out[0] + cw;
	// With a view from 0 to 200 and content 500 high, scroll_y 0 puts the child's bottom at -300
	// and its top at 200, level with the view's top; scroll_y 300 lines up the bottoms. Content
	// 100 high starts at 100, so it hangs from the top.
	out[1] = static_cast<int>(static_cast<float>(b[1]) - (static_cast<float>(ch - height) - scroll_y));
	out[3] = out[1] + ch;
}

// Without zoom, each step moves 10 pixels, towards the top for a positive delta. With zoom, the
// content point under (x, y) is held still, as far as the final clamp allows.
void gui_scroller::wheel(int x, int y, int delta)
{
	if (!zoomable) {
		scroll_y += static_cast<float>(delta) * -10.0f;
	} else {
		int next = std::clamp(zoom + delta, 0, 10);
		float ratio = k_zoom[next] / get_zoom();
		float dx = static_cast<float>(x - last_bounds[0]), dy = static_cast<float>(y - last_bounds[1]);
		// Must be read before zoom changes, because the content's size may follow the zoom.
		float r_old = get_range(1);
		zoom = next;
		// Here scroll_y briefly holds a distance from the bottom. Horizontally, going from 1.0 to
		// 2.0 with scroll_x 100 and the cursor 50 pixels in gives (100 + 50) * 2 - 50 = 250.
		scroll_y = ((r_old - scroll_y) + dy) * ratio - dy;
		scroll_x = (scroll_x + dx) * ratio - dx;
		// The content has rescaled itself by the new zoom.
		scroll_y = get_range(1) - scroll_y;
	}
	clamp_offsets();
	copy_to_masters();
}

int gui_scroller::scroll_wheel(const int* b, int x, int y, int delta)
{
	remember(b);
	wheel(x, y, delta);
	return 1;
}

void gui_scroller::zoom_by(int steps)
{
	if (zoomable) wheel(static_cast<int>(mnw.mouse_x), static_cast<int>(mnw.mouse_y), steps);
}

void gui_scroller::draw(const int* b, const int*)
{
	remember(b);
	gui_plot_bkgnd(bkgnd, bkgnd_mode, b[0], b[1], b[2], b[3]);
}

int gui_scroller::click_down(const int* b, int, int, int)
{
	remember(b);
	return 0;
}

void gui_scroller::click_drag(const int* b, int, int, int) { remember(b); }
void gui_scroller::click_up(const int* b, int, int, int) { remember(b); }

// ---- scroll bar

gui_scrollbar::gui_scrollbar(int v, gui_scrollbar_src* s, int a, gui_widget* parent)
	: gui_child_widget(parent), src(s), axis(a), vertical(v)
{
	// The sheets hold two cells across the bar, and the button sheets two along it, hence the
	// halves. The shortest thumb is the sheet's whole length.
	if (vertical) {
		thickness = static_cast<float>(gui_resource_x(theme->scrollbar_v)) / 2.0f;
		button_len = static_cast<float>(gui_resource_y(theme->scroll_btn_v)) / 2.0f;
		thumb_min = gui_resource_y(theme->scrollbar_v);
	} else {
		thickness = static_cast<float>(gui_resource_y(theme->scrollbar_h)) / 2.0f;
		button_len = static_cast<float>(gui_resource_x(theme->scroll_btn_h)) / 2.0f;
		thumb_min = gui_resource_x(theme->scrollbar_h);
	}
	thumb_step = thumb_min / 3;
}

void gui_scrollbar::minimum_size(int& w, int& h)
{
	int t = static_cast<int>(thickness);
	w = vertical ? t : 40;
	h = vertical ? 40 : t;
}

// The thumb's length follows page over content, raised to thumb_min and rounded down to whole
// steps. Its place follows value over range instead, so a rounded thumb still reaches both ends of
// the track.
int gui_scrollbar::get_splits(const int* b, int* splits)
{
	float lo = static_cast<float>(vertical ? b[1] : b[0]), hi = static_cast<float>(vertical ? b[3] : b[2]);
	float a = lo + button_len, e = hi - button_len;
	splits[0] = static_cast<int>(a);
	splits[3] = static_cast<int>(e);
	float range = src->get_range(axis);
	if (range == 0) return 0;
	float page = src->get_page(axis), value = src->get_value(axis);
	float total = range + page;
	int t0, t1;
	if (total == 0) {
		t0 = t1 = static_cast<int>((a + e) / 2);
	} else {
		float scale = (e - a) / total;
		t0 = static_cast<int>(std::clamp(value * scale + a, std::min(a, e), std::max(a, e)));
		t1 = static_cast<int>(std::clamp((value + page) * scale + a, std::min(a, e), std::max(a, e)));
	}
	// Take a bar from 0 to 200 with buttons of 20, range 300, page 200 and value 150: the thumb's
	// share is about 64 of 160 pixels. With thumb_min 30 and thumb_step 10 it becomes 60, running
	// from 20 + 0.5 * (160 - 60) = 70 to 130.
	int thumb = std::max(t1 - t0, thumb_min);
	// A track sheet under 3 pixels has no step to round to.
	if (thumb_step > 0) thumb = thumb_min + (thumb - thumb_min) / thumb_step * thumb_step;
	splits[1] = splits[0] + static_cast<int>(value / range * static_cast<float>((splits[3] - splits[0]) - thumb));
	splits[2] = splits[1] + thumb;
	return 1;
}

int gui_scrollbar::click_down(const int* b, int x, int y, int)
{
	part = 0;
	int s[4];
	if (!get_splits(b, s)) {
		// Nothing to scroll: the thumb fills the track.
		s[1] = s[0];
		s[2] = s[3];
	}
	int pos = vertical ? y : x;
	// Each test overrides the one before, so the last boundary passed decides; a click exactly on
	// a boundary belongs to the part before it.
	if (pos > s[0]) part = 1;
	if (pos > s[1]) part = 2;
	if (pos > s[2]) part = 3;
	if (pos > s[3]) part = 4;
	last_pos = static_cast<float>(pos);
	float page = src->get_page(axis), value = src->get_value(axis), range = src->get_range(axis);
	float step = 0;
	// With a page of 200 the end buttons move 20 and the track 200. A click on the thumb moves
	// nothing and only starts a drag from last_pos.
	switch (part) {
	case 0: step = -0.1f * page; break;
	case 1: step = -page; break;
	case 3: step = page; break;
	case 4: step = 0.1f * page; break;
	default: return 1;
	}
	src->set_value(axis, clamp_range(value + step, range));
	return 1;
}

void gui_scrollbar::click_drag(const int* b, int x, int y, int)
{
	if (part != 2) return;
	float pos = static_cast<float>(vertical ? y : x);
	float delta = pos - last_pos;
	last_pos = pos;
	int s[4];
	if (!get_splits(b, s)) return;
	// The distance the thumb can travel. With 100 pixels free and a range of 300, dragging by 10
	// adds 30 to the value, undoing the placement in get_splits.
	int free = (s[3] - s[0]) - (s[2] - s[1]);
	if (free <= 0) return;
	float range = src->get_range(axis);
	src->set_value(axis, clamp_range(src->get_value(axis) + range * delta / static_cast<float>(free), range));
}

void gui_scrollbar::click_up(const int*, int, int, int) { part = -1; }

void gui_scrollbar::draw(const int* b, const int*)
{
	int s[4];
	int has_thumb = get_splits(b, s);
	int start_pressed = part == 0 ? 1 : 0, end_pressed = part == 4 ? 1 : 0;
	if (!vertical) {
		gui_plot_resource(theme->scroll_btn_h, b[0], b[1], s[0], b[3], 0, start_pressed, 2, 2, 1, 1);
		gui_plot_resource(theme->scrollbar_h, s[0], b[1], s[3], b[3], 0, 0, 1, 2, 3, 1);
		gui_plot_resource(theme->scroll_btn_h, s[3], b[1], b[2], b[3], 1, end_pressed, 2, 2, 1, 1);
		if (has_thumb) gui_horizontal_tile(theme->scrollbar_h, s[1], b[1], s[2], b[3], 0, 1, 1, 2);
	} else {
		gui_plot_resource(theme->scroll_btn_v, b[0], b[1], b[2], s[0], start_pressed, 0, 2, 2, 1, 1);
		gui_plot_resource(theme->scrollbar_v, b[0], s[0], b[2], s[3], 0, 0, 2, 1, 1, 3);
		gui_plot_resource(theme->scroll_btn_v, b[0], s[3], b[2], b[3], end_pressed, 1, 2, 2, 1, 1);
		if (has_thumb) gui_vertical_tile(theme->scrollbar_v, b[0], s[1], b[2], s[2], 1, 0, 2, 1);
	}
}

// ---- controller

gui_scroll_controller::gui_scroll_controller(int h, int v, int zoomable, const std::string& bkgnd, gui_theme* theme)
	: gui_widget(theme), show_h(h), show_v(v)
{
	make_children(zoomable, bkgnd);
}

gui_scroll_controller::gui_scroll_controller(int h, int v, int zoomable, const std::string& bkgnd, gui_widget* parent)
	: gui_widget(parent), show_h(h), show_v(v)
{
	make_children(zoomable, bkgnd);
}

// The order matters: bar_sizes, compute_child_area and the destructor use index 0 for the content,
// 1 for the horizontal bar and 2 for the vertical one.
void gui_scroll_controller::make_children(int zoomable, const std::string& bkgnd)
{
	content = new gui_scroller(bkgnd, 2, zoomable, this);
	new gui_scrollbar(0, content, 0, this);
	new gui_scrollbar(1, content, 1, this);
}

gui_scroll_controller::~gui_scroll_controller()
{
	for (size_t i = 0; i < 3 && i < children.size(); ++i) delete children[i];
}

void gui_scroll_controller::bar_sizes(int& hb, int& vw)
{
	int w, h;
	hb = vw = 0;
	if (show_h) {
		children[1]->minimum_size(w, h);
		hb = h;
	}
	if (show_v) {
		children[2]->minimum_size(w, h);
		vw = w;
	}
}

void gui_scroll_controller::minimum_size(int& w, int& h)
{
	int hb, vw;
	bar_sizes(hb, vw);
	content->minimum_size(w, h);
	w += vw;
	h += hb;
}

void gui_scroll_controller::compute_child_area(const int* b, int index, int* out)
{
	int hb, vw;
	bar_sizes(hb, vw);
	std::copy(b, b + 4, out);
	// In 0, 0, 300, 200 with both bars 16 thick, the content gets 0, 16, 284, 200, the horizontal
	// bar 0, 0, 284, 16 and the vertical bar 284, 16, 300, 200. The corner left over is filled by
	// draw.
	switch (index) {
	case 0:
		out[1] += hb;
		out[2] -= vw;
		break;
	case 1:
		out[3] = out[1] + hb;
		out[2] -= vw;
		break;
	case 2:
		out[0] = out[2] - vw;
		out[1] += hb;
		break;
	default: break;
	}
}

void gui_scroll_controller::draw(const int* b, const int*)
{
	if (show_h && show_v) gui_plot_resource(theme->scrollbar_corner, b[0], b[1], b[2], b[3], 0, 0, 1, 1, 2, 0);
}
