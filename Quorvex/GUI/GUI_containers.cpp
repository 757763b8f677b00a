/*
 * Lays out, draws and handles clicks for the containers of the widget tree. Rectangles are four
 * ints in the order left, bottom, right, top, with y growing upwards. Layout rests on two calls:
 * minimum_size asks the children what they need, and compute_child_area turns the container's own
 * bounds and those answers into one child's rectangle. The splitter and the disclosure keep their
 * state in variables of the caller, reached through pointers, while the window manager keeps its
 * rectangles in a map and its stacking order in the children list. A drag begins in click_down,
 * which records what was grabbed, goes on in click_drag and ends in click_up.
 */
#include "Quorvex/GUI/GUI_containers.h"

#include <algorithm>
#include <cmath>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"

void gui_fill_rect(float left, float bottom, float right, float top, float r, float g, float b, float a)
{
	gui_gfx* gfx = gui_gfx_now();
	gfx->flat();
	gfx->color(r, g, b, a);
	// The corners run around the edge, since a quad listed out of that order would cross itself.
	// The last two values are zero because the flat state uses no texture.
	gui_vtx v[4] = {{left, bottom, 0, 0}, {left, top, 0, 0}, {right, top, 0, 0}, {right, bottom, 0, 0}};
	gfx->quads(v, 4);
}

namespace {
// The ints pass through float, so results are exact only up to 16,777,216 in size.
int fmax_int(int a, int b) { return static_cast<int>(std::max(static_cast<float>(a), static_cast<float>(b))); }

// Gives 0 by 0 when there is no such child. A negative index cast to size_t becomes huge and lands
// there too.
void child_min(gui_widget* w, size_t index, int& cw, int& ch)
{
	cw = ch = 0;
	if (index < w->children.size()) w->children[index]->minimum_size(cw, ch);
}

// Natural height of an optional resource: none for an empty name.
int resource_h(const std::string& name) { return name.empty() ? 0 : gui_resource_y(name); }
}  // namespace

// ---- packer

gui_packer::gui_packer(const std::string& b, bkgnd_mode_t mode, gui_theme* theme)
	: gui_container_base(theme), bkgnd(b), bkgnd_mode(mode)
{
}

gui_packer::gui_packer(const std::string& b, bkgnd_mode_t mode, gui_widget* parent)
	: gui_container_base(parent), bkgnd(b), bkgnd_mode(mode)
{
}

// sides runs parallel to children, so both must grow together; a new child fills until
// set_pack_position says otherwise.
void gui_packer::accept_child(gui_widget* child)
{
	children.push_back(child);
	sides.push_back(side_fill);
}

// The child must have been added already: an index without an entry in sides is ignored.
void gui_packer::set_pack_position(int index, side_t side)
{
	if (index >= 0 && static_cast<size_t>(index) < sides.size()) sides[index] = side;
}

// Children along one axis add up on it and take the largest on the other: two left children of 50
// by 20 and 30 by 40 need 80 by 40. A centred child only raises both maxima, and a filling one
// adds to both.
void gui_packer::minimum_size(int& w, int& h)
{
	w = h = 0;
	for (size_t i = 0; i < children.size(); ++i) {
		int cw, ch;
		children[i]->minimum_size(cw, ch);
		switch (i < sides.size() ? sides[i] : side_fill) {
		case side_left:
		case side_right:
			w += cw;
			h = fmax_int(h, ch);
			break;
		case side_bottom:
		case side_top:
			h += ch;
			w = fmax_int(w, cw);
			break;
		case side_center:
			w = fmax_int(w, cw);
			h = fmax_int(h, ch);
			break;
		case side_fill:
			w += cw;
			h += ch;
			break;
		default: break;
		}
	}
	// In these modes the packer is never smaller than its background image; in others the children
	// alone decide.
	if (!bkgnd.empty() && bkgnd_mode >= 0 && bkgnd_mode <= 2) {
		w = fmax_int(w, gui_resource_x(bkgnd));
		h = fmax_int(h, gui_resource_y(bkgnd));
	}
}

// Replays the packing up to index: each earlier child cuts its strip off the remaining space, then
// this child is placed in what is left. In bounds 0, 0, 200, 100, a left child 50 wide leaves 50,
// 0, 200, 100 to a filling one. Centred and filling children cut nothing off, so whatever follows
// them gets the same space.
void gui_packer::compute_child_area(const int* b, int index, int* out)
{
	std::copy(b, b + 4, out);
	for (int j = 0; j < index && static_cast<size_t>(j) < children.size(); ++j) {
		int cw, ch;
		children[j]->minimum_size(cw, ch);
		switch (sides[j]) {
		case side_left: out[0] += cw; break;
		case side_bottom: out[1] += ch; break;
		case side_right: out[2] -= cw; break;
		case side_top: out[3] -= ch; break;
		default: break;
		}
	}
	int cw, ch;
	child_min(this, static_cast<size_t>(index), cw, ch);
	switch (static_cast<size_t>(index) < sides.size() ? sides[index] : side_fill) {
	case side_left: out[2] = out[0] + cw; break;
	case side_bottom: out[3] = out[1] + ch; break;
	case side_right: out[0] = out[2] - cw; break;
	case side_top: out[1] = out[3] - ch; break;
	case side_center:
		// A child 40 wide in 0 to 200 starts at 80. floor keeps the rounding downwards when the
		// child is wider than the space: 15 in 0 to 10 starts at -3, where a plain cast would give
		// -2.
		out[0] = static_cast<int>(std::floor((out[0] - cw + out[2]) * 0.5));
		out[2] = out[0] + cw;
		out[1] = static_cast<int>(std::floor((out[3] + out[1] - ch) * 0.5));
		out[3] = out[1] + ch;
		break;
	default: break;
	}
}

void gui_packer::draw(const int* b, const int*) { gui_plot_bkgnd(bkgnd, bkgnd_mode, b[0], b[1], b[2], b[3]); }

// ---- flexi container

void gui_flexi_container::minimum_size(int& w, int& h)
{
	// Children share one area, so the largest counts, not the sum. The 30 added below is the 15
	// margin on both sides.
	w = h = 0;
	for (gui_widget* c : children) {
		int cw, ch;
		c->minimum_size(cw, ch);
		w = std::max(w, cw);
		h = std::max(h, ch);
	}
	w += 30;
	h += 30;
}

// The index is ignored: all children get the same rectangle. With bounds 0, 0, 300, 400 and a
// minimum height of 130 it is 15, 285, 285, 385, just the 100 the tallest child needs.
void gui_flexi_container::compute_child_area(const int* b, int, int* out)
{
	int w, h;
	minimum_size(w, h);
	out[0] = b[0] + 15;
	out[1] = b[3] - h + 15;
	out[2] = b[2] - 15;
	out[3] = b[3] - 15;
}

void gui_flexi_container::draw(const int* b, const int*)
{
	int w, h;
	minimum_size(w, h);
	// Uses the same minimum height as compute_child_area, so the frame stays around the children;
	// space below it is left undrawn.
	gui_gfx_now()->subwin(static_cast<float>(b[0]), static_cast<float>(b[3] - h), static_cast<float>(b[2] - b[0]),
		static_cast<float>(h), 18);
}

// ---- disclosure

gui_disclosure::gui_disclosure(const std::string& t, const std::string& hd, bkgnd_mode_t mode, int* o, gui_theme* theme)
	: gui_container_base(theme), title(t), header(hd), bkgnd_mode(mode), open(o)
{
}

gui_disclosure::gui_disclosure(const std::string& t, const std::string& hd, bkgnd_mode_t mode, int* o,
	gui_widget* parent)
	: gui_container_base(parent), title(t), header(hd), bkgnd_mode(mode), open(o)
{
}

// Closed, only the header's height counts and the width is 0. open is read without a null check,
// so the caller's flag must exist as long as the widget does.
void gui_disclosure::minimum_size(int& w, int& h)
{
	w = h = 0;
	if (*open && !children.empty()) {
		for (gui_widget* c : children) {
			int cw, ch;
			c->minimum_size(cw, ch);
			h += ch;
			w = std::max(w, cw);
		}
	}
	h += resource_h(header);
}

// Children stack upwards from the bottom edge, the first one lowest: heights 20 and 30 over a
// bottom of 0 give 0 to 20 and 20 to 50. When closed, every child gets a rectangle of no height.
void gui_disclosure::compute_child_area(const int* b, int index, int* out)
{
	std::copy(b, b + 4, out);
	out[3] -= 17;
	if (!*open) {
		out[1] = out[3];
		return;
	}
	for (int j = 0; j < index && static_cast<size_t>(j) < children.size(); ++j) {
		int cw, ch;
		children[j]->minimum_size(cw, ch);
		out[1] += ch;
	}
	int cw, ch;
	child_min(this, static_cast<size_t>(index), cw, ch);
	out[3] = out[1] + ch;
}

void gui_disclosure::draw(const int* b, const int*)
{
	int hh = resource_h(header);
	int iw = gui_resource_x(theme->disclosure);
	gui_plot_bkgnd(header, bkgnd_mode, b[0], b[3] - hh, b[2], b[3]);
	// Row 0 serves an open section and row 2 a closed one; held moves one row further.
	int row = (*open ? 0 : 2) + (held ? 1 : 0);
	gui_plot_resource(theme->disclosure, b[0] + 5, b[3] - hh, b[2], b[3], 0, row, 1, 4, 0, 1);
	gui_set_color(3);
	if (!title.empty())
		gui_gfx_now()->text(113, static_cast<float>(b[0] + 10 + iw), static_cast<float>(b[3] - 12), title,
			static_cast<float>(b[2] - b[0] - 3));
}

// Only the triangle reacts, and it toggles on the press, not the release. With a left edge of 0
// and an icon 10 wide, x from 6 to 14 hits. Elsewhere 0 is returned, leaving the press unclaimed.
int gui_disclosure::click_down(const int* b, int x, int y, int)
{
	int hh = resource_h(header);
	int iw = gui_resource_x(theme->disclosure);
	if (b[0] + 5 < x && x <= b[0] + 4 + iw && b[3] - hh < y && y < b[3]) {
		*open = *open ? 0 : 1;
		return 1;
	}
	held = 0;
	return 0;
}

void gui_disclosure::click_up(const int*, int, int, int) { held = 0; }

// ---- splitter

gui_splitter_widget::gui_splitter_widget(int st, int* c1, int* c2, float* sp, gui_widget* parent)
	: gui_container_base(parent), c1_shown(c1), c2_shown(c2), stacked(st), split(sp)
{
	// The bar's thickness is its image's size across the split, read once here; changing stacked
	// later does not update it.
	thickness = stacked ? gui_resource_y(theme->splitter_h) : gui_resource_x(theme->splitter_v);
}

gui_splitter_widget::gui_splitter_widget(int st, int* c1, int* c2, float* sp, gui_theme* theme)
	: gui_container_base(theme), c1_shown(c1), c2_shown(c2), stacked(st), split(sp)
{
	thickness = stacked ? gui_resource_y(theme->splitter_h) : gui_resource_x(theme->splitter_v);
}

// The first pair bounds the first pane, the second pair the other. They take effect at the next
// sanitize, which the layout, drawing and click methods call.
void gui_splitter_widget::set_limits(int a, int b, int c, int d)
{
	min1 = a;
	max1 = b;
	min2 = c;
	max2 = d;
}

int gui_splitter_widget::get_split() { return static_cast<int>(*split); }

// A null flag means shown. A child whose minimum is 0 by 0 counts as hidden, so an empty pane
// gives up its space and the bar goes with it.
bool gui_splitter_widget::pane_shown(int index)
{
	if (static_cast<size_t>(index) >= children.size()) return false;
	int* flag = index == 0 ? c1_shown : c2_shown;
	if (flag && !*flag) return false;
	int w, h;
	children[index]->minimum_size(w, h);
	return w != 0 || h != 0;
}

bool gui_splitter_widget::has_c1() { return pane_shown(0); }
bool gui_splitter_widget::has_c2() { return pane_shown(1); }

// Clamps the caller's split so that both panes keep their limits. With 500 to share, a bar of 10,
// min1 100, min2 150 and the default maxima, span is 490 and the split stays within 100 to 340.
void gui_splitter_widget::sanitize(const int* b)
{
	int span = (stacked ? b[3] - b[1] : b[2] - b[0]) - thickness;
	int lo = std::max(min1, span - max2);
	int hi = std::min(max1, span - min2);
	// When the limits cannot all be met, the lower bound wins.
	if (hi < lo) hi = lo;
	if (*split < static_cast<float>(lo))
		*split = static_cast<float>(lo);
	else if (*split > static_cast<float>(hi))
		*split = static_cast<float>(hi);
}

int gui_splitter_widget::bar_start(const int* b) { return (stacked ? b[1] : b[0]) + get_split(); }

// The zone reaches 3 beyond the bar on both sides, ends included: a bar of 8 starting at 100 is
// grabbed from 97 to 111.
bool gui_splitter_widget::in_grab_zone(const int* b, float x, float y)
{
	float along = stacked ? y : x, across = stacked ? x : y;
	float lo = static_cast<float>(stacked ? b[0] : b[1]), hi = static_cast<float>(stacked ? b[2] : b[3]);
	int start = bar_start(b);
	return static_cast<float>(start - 3) <= along && along <= static_cast<float>(start + thickness + 3) &&
		lo <= across && across <= hi;
}

void gui_splitter_widget::minimum_size(int& w, int& h)
{
	w = h = 0;
	bool both = has_c1() && has_c2();
	for (int i = 0; i < 2; ++i) {
		if (!pane_shown(i)) continue;
		int cw, ch;
		children[i]->minimum_size(cw, ch);
		if (stacked) {
			h += ch;
			w = std::max(w, cw);
		} else {
			w += cw;
			h = std::max(h, ch);
		}
	}
	// The bar takes room only between two shown panes.
	if (both) (stacked ? h : w) += thickness;
}

// Layout may change the caller's split, since it is clamped first. A hidden pane gets an empty
// rectangle and a pane shown alone gets everything. With both shown, a width of 500, split 200 and
// a bar of 10 give 0 to 200 and 210 to 500.
void gui_splitter_widget::compute_child_area(const int* b, int index, int* out)
{
	sanitize(b);
	std::copy(b, b + 4, out);
	bool s1 = has_c1(), s2 = has_c2();
	bool mine = index == 0 ? s1 : s2, other = index == 0 ? s2 : s1;
	if (index < 2 && !mine) {
		out[2] = out[0];
		out[3] = out[1];
		return;
	}
	if (index < 2 && !other) return;
	int s = get_split();
	if (index == 0)
		(stacked ? out[3] : out[2]) = (stacked ? b[1] : b[0]) + s;
	else
		(stacked ? out[1] : out[0]) = (stacked ? b[1] : b[0]) + s + thickness;
}

gui_widget* gui_splitter_widget::try_click_recursive(const int* b, int x, int y, int button)
{
	if (!gui_in_half_open(b, static_cast<float>(x), static_cast<float>(y))) return nullptr;
	// The bar is tried before the panes because its grab zone overlaps them by 3; otherwise a
	// child there would take the press.
	if (has_c1() && has_c2() && (dragging || in_grab_zone(b, static_cast<float>(x), static_cast<float>(y))))
		if (click_down(b, x, y, 0)) return this;
	for (size_t i = 0; i < children.size(); ++i) {
		int cb[4];
		compute_child_area(b, static_cast<int>(i), cb);
		if (gui_widget* hit = children[i]->try_click_recursive(cb, x, y, button)) return hit;
	}
	return click_down(b, x, y, button) ? this : nullptr;
}

int gui_splitter_widget::click_down(const int* b, int x, int y, int)
{
	sanitize(b);
	if (!(has_c1() && has_c2())) return 0;
	dragging = 1;
	last_x = x;
	last_y = y;
	float along = static_cast<float>(stacked ? y : x);
	int start = bar_start(b);
	if (along < static_cast<float>(start - 3) || along > static_cast<float>(start + thickness + 3)) {
		dragging = 0;
		return 0;
	}
	if (mnw.double_click[0]) {
		dragging = 0;
		// A double click swaps the split with the saved one, so a second double click swaps back.
		// The saved value starts at 0, which the next sanitize raises to the lower limit. No drag
		// begins, yet the press counts as handled.
		std::swap(*split, saved_split);
		return 1;
	}
	return 1;
}

// Adds the movement since the last event, so the bar keeps its offset from the pointer. Movement
// past a limit is dropped by the clamp, and the bar turns back as soon as the pointer does.
void gui_splitter_widget::click_drag(const int* b, int x, int y, int)
{
	*split += static_cast<float>(stacked ? y - last_y : x - last_x);
	last_x = x;
	last_y = y;
	sanitize(b);
}

void gui_splitter_widget::click_up(const int* b, int x, int y, int button)
{
	// The release may come at a new position, so its movement is applied before the drag ends.
	click_drag(b, x, y, button);
	dragging = 0;
}

void gui_splitter_widget::draw(const int* b, const int*)
{
	sanitize(b);
	if (!(has_c1() && has_c2())) return;
	// Testing dragging as well keeps the resize cursor when the pointer runs ahead of a bar
	// stopped at its limit.
	if (dragging || in_grab_zone(b, mnw.mouse_x, mnw.mouse_y)) mnw.cursor_kind = stacked ? 23 : 24;
	int bar = bar_start(b);
	if (stacked)
		gui_plot_resource(theme->splitter_h, b[0], bar, b[2], bar, 0, 0, 1, 1, 3, 0);
	else
		gui_plot_resource(theme->splitter_v, bar, b[1], bar, b[3], 0, 0, 1, 1, 0, 3);
}

// ---- floating windows

gui_floating_win_mgr::~gui_floating_win_mgr() { positions.clear(); }

void gui_floating_win_mgr::accept_child(gui_widget* win)
{
	children.push_back(win);
	// A new window goes to the back of the order, 200 by 200 at the origin, until set_window_pos
	// or a drag changes it.
	positions[win] = {0, 0, 200, 200};
}

// Windows float over the layout and ask their parent for no room.
void gui_floating_win_mgr::minimum_size(int& w, int& h) { w = h = 0; }

// Stored positions are absolute, not relative to b. The content is the window less a title strip
// of 20 at the top; only its right and top edges are clipped to b.
void gui_floating_win_mgr::compute_child_area(const int* b, int index, int* out)
{
	if (index < 0 || static_cast<size_t>(index) >= children.size()) {
		out[0] = out[2] = b[0];
		out[1] = out[3] = b[1];
		return;
	}
	gui_pos_data& p = positions[children[index]];
	out[0] = p.left;
	out[1] = p.bottom;
	out[2] = std::min(p.right, b[2]);
	out[3] = std::min(p.top - 20, b[3]);
}

void gui_floating_win_mgr::set_window_pos(gui_widget* win, int x, int y)
{
	// Checked before positions is indexed, because the map would create an entry for an unknown
	// window.
	if (!contains_child(this, win)) {
		__MACIBM_alert(0, "rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!",
			"contains_child(this, win)", "set_window_pos", "Please report this to Corvanth.", 3,
			"Quorvex/GUI/GUI_containers", 765);
		return;
	}
	// x and y are the new lower left corner and the size is kept: 0, 0, 200, 200 moved to 50, 30
	// becomes 50, 30, 250, 230.
	gui_pos_data& p = positions[win];
	int w = p.right - p.left, h = p.top - p.bottom;
	p = {x, y, x + w, y + h};
}

// Corners are squares of 10, numbered clockwise from the lower left: 0 lower left, 1 upper left, 2
// upper right, 3 lower right. draw_grab_corner and click_drag rely on the same numbers. c is left
// alone when no corner is hit.
bool gui_floating_win_mgr::mouse_grab_corner(int x, int y, int index, int& c)
{
	if (index < 0 || static_cast<size_t>(index) >= children.size()) return false;
	const gui_pos_data& p = positions[children[index]];
	auto in = [&](int l, int b, int r, int t) { return l <= x && x <= r && b <= y && y <= t; };
	if (in(p.right - 10, p.top - 10, p.right, p.top))
		c = 2;
	else if (in(p.left, p.bottom, p.left + 10, p.bottom + 10))
		c = 0;
	else if (in(p.left, p.top - 10, p.left + 10, p.top))
		c = 1;
	else if (in(p.right - 10, p.bottom, p.right, p.bottom + 10))
		c = 3;
	else
		return false;
	return true;
}

bool mouse_grab_corner_wrap(gui_floating_win_mgr* mgr, int x, int y, int index, int* corner)
{
	return mgr->mouse_grab_corner(x, y, index, *corner);
}

void gui_floating_win_mgr::draw_grab_corner(int index, int c)
{
	if (index < 0 || static_cast<size_t>(index) >= children.size()) return;
	const gui_pos_data& p = positions[children[index]];
	float l = static_cast<float>(p.left), b = static_cast<float>(p.bottom), r = static_cast<float>(p.right),
		  t = static_cast<float>(p.top);
	gui_vtx v[3];
	switch (c) {
	case 0: v[0] = {l, b, 0, 0}, v[1] = {l, b + 20, 0, 0}, v[2] = {l + 20, b, 0, 0}; break;
	case 1: v[0] = {l, t, 0, 0}, v[1] = {l + 20, t, 0, 0}, v[2] = {l, t - 20, 0, 0}; break;
	case 2: v[0] = {r, t, 0, 0}, v[1] = {r, t - 20, 0, 0}, v[2] = {r - 20, t, 0, 0}; break;
	case 3: v[0] = {r, b, 0, 0}, v[1] = {r - 20, b, 0, 0}, v[2] = {r, b + 20, 0, 0}; break;
	default: return;
	}
	gui_gfx* gfx = gui_gfx_now();
	gfx->flat();
	gfx->color(1, 0, 0, 0.8f);
	gfx->triangles(v, 3);
}

// Only the front window's content is offered the press. A press in another window goes to
// click_down, which raises it, so its content can react from the next press on.
gui_widget* gui_floating_win_mgr::try_click_recursive(const int* b, int x, int y, int button)
{
	if (!gui_in_closed(b, x, y)) return nullptr;
	if (!children.empty()) {
		int area[4];
		compute_child_area(b, 0, area);
		if (gui_widget* hit = children[0]->try_click_recursive(area, x, y, button)) return hit;
	}
	return click_down(b, x, y, button) ? this : nullptr;
}

// Searches from front to back, so the first window holding the point takes the press.
int gui_floating_win_mgr::click_down(const int*, int x, int y, int)
{
	for (size_t i = 0; i < children.size(); ++i) {
		gui_widget* win = children[i];
		gui_pos_data p = positions[win];
		if (!(p.left <= x && x <= p.right && p.bottom <= y && y <= p.top)) continue;
		int pr[4] = {p.left, p.bottom, p.right, p.top}, area[4];
		// The window's own rectangle serves as bounds, so nothing is clipped and area lacks only
		// the title strip.
		compute_child_area(pr, static_cast<int>(i), area);
		int c = corner;
		// Corners come before the title strip, which the two upper ones overlap; otherwise they
		// would start a move.
		if (mouse_grab_corner(x, y, static_cast<int>(i), c)) {
			corner = c;
			mode = 2;
			drag_win = win;
		} else if (!gui_in_closed(area, x, y)) {
			mode = 1;
			drag_win = win;
			// Remembers where in the window it was grabbed, so that it does not jump to the
			// pointer on the first drag.
			grab_dx = x - p.left;
			grab_dy = y - p.bottom;
		}
		// Moving the window to index 0 raises it and keeps the order of the others. The loop
		// returns right after, so the changed list is not walked further.
		if (i != 0) {
			children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
			children.insert(children.begin(), win);
		}
		return 1;
	}
	return 0;
}

void gui_floating_win_mgr::click_drag(const int*, int x, int y, int)
{
	if (!drag_win) return;
	if (mode == 1) {
		set_window_pos(drag_win, x - grab_dx, y - grab_dy);
		return;
	}
	if (mode != 2) return;
	int mw, mh;
	drag_win->minimum_size(mw, mh);
	// A window cannot shrink below 40 either way, even if its content would allow less.
	mw = std::max(mw, 40);
	mh = std::max(mh, 40);
	gui_pos_data& p = positions[drag_win];
	// The grabbed corner's two edges follow the pointer while the opposite two stay fixed. With
	// top 200 and mh 40, dragging the bottom to 180 stops at 160, so the edges never cross.
	switch (corner) {
	case 0:
		p.bottom = std::min(y, p.top - mh);
		p.left = std::min(x, p.right - mw);
		break;
	case 1:
		p.top = std::max(y, p.bottom + mh);
		p.left = std::min(x, p.right - mw);
		break;
	case 2:
		p.top = std::max(y, p.bottom + mh);
		p.right = std::max(x, p.left + mw);
		break;
	case 3:
		p.bottom = std::min(y, p.top - mh);
		p.right = std::max(x, p.left + mw);
		break;
	default: break;
	}
}

void gui_floating_win_mgr::click_up(const int*, int, int, int)
{
	// With drag_win null, further drag events do nothing and hover marks corners again.
	drag_win = nullptr;
	mode = 0;
	grab_dx = grab_dy = 0;
}

int gui_floating_win_mgr::hover(const int*, int x, int y)
{
	// During a drag the corner marks are left to draw, which shows the one being resized.
	if (drag_win) return 1;
	for (size_t i = 0; i < children.size(); ++i) {
		const gui_pos_data& p = positions[children[i]];
		if (!(p.left <= x && x <= p.right && p.bottom <= y && y <= p.top)) continue;
		int c;
		if (mouse_grab_corner(x, y, static_cast<int>(i), c)) draw_grab_corner(static_cast<int>(i), c);
	}
	return 0;
}

void gui_floating_win_mgr::draw(const int*, const int*)
{
	for (size_t i = 0; i < children.size(); ++i) {
		const gui_pos_data& p = positions[children[i]];
		// The front window gets a green tint, the others plain translucent black.
		if (i == 0)
			gui_fill_rect(static_cast<float>(p.left), static_cast<float>(p.bottom), static_cast<float>(p.right),
				static_cast<float>(p.top), 0.3f, 0.6f, 0.1f, 0.5f);
		else
			gui_fill_rect(static_cast<float>(p.left), static_cast<float>(p.bottom), static_cast<float>(p.right),
				static_cast<float>(p.top), 0, 0, 0, 0.5f);
		if (mode == 2 && children[i] == drag_win) draw_grab_corner(static_cast<int>(i), corner);
	}
}

void gui_floating_window::draw(const int* b, const int*)
{
	gui_fill_rect(static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]),
		static_cast<float>(b[3]), 0, 0, 0, 0.5f);
}

void gui_floating_window::compute_child_area(const int* b, int, int* out) { std::copy(b, b + 4, out); }
