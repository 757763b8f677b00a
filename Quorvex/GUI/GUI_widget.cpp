/*
 * Runs one frame of a widget tree: draw_loop turns mnw's button flags into press, hold or release,
 * passes the wheel and hover down the tree, then draws it. Widgets do not store their rectangles;
 * each walk starts from the root's bounds and asks the parents on the way for their child's area.
 * A press yields either a click target or a drag payload, and later holds and the release act on
 * that choice. The popup focus is global and changes hands at the end of a frame.
 */
#include "Quorvex/GUI/GUI_widget.h"

#include <algorithm>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/wins.h"

// The popup in force for the current frame; changes wait in defer_popup_focus until draw_loop
// ends, so input and drawing within one frame agree on it.
gui_widget* popup_focus = nullptr;
gui_widget* defer_popup_focus = nullptr;
// Set only while press dispatches click_down, which is how gui_do_drag finds the root that takes
// the payload.
gui_root* drag_mgr = nullptr;

namespace {
int mouse_ix() { return static_cast<int>(mnw.mouse_x); }
int mouse_iy() { return static_cast<int>(mnw.mouse_y); }

void intersect(int* v, const int* r)
{
	v[0] = std::max(v[0], r[0]);
	v[1] = std::max(v[1], r[1]);
	v[2] = std::min(v[2], r[2]);
	v[3] = std::min(v[3], r[3]);
}
}  // namespace

gui_widget::gui_widget(gui_theme* t) : parent(nullptr), theme(t) {}

gui_widget::gui_widget(gui_widget* p) : parent(p), theme(nullptr)
{
	if (!p) return;
	// The child's theme is still null here and its pure virtuals cannot be called yet, so
	// accept_child can do little more than store the pointer.
	p->accept_child(this);
	theme = p->theme;
}

gui_widget::~gui_widget() {}

// By default a widget answers 0 to a drag, so a release over it ends in drag_leave rather than
// drag_drop.
int gui_widget::drag_enter(const int*, int, int, gui_drag_data*) { return 0; }
int gui_widget::drag_within(const int*, int, int, gui_drag_data*) { return 0; }
void gui_widget::drag_leave(const int*, int, int, gui_drag_data*) {}
int gui_widget::drag_drop(const int*, int, int, gui_drag_data*) { return 0; }

gui_widget* gui_widget::try_click_recursive(const int* b, int x, int y, int button)
{
	// The closed test lets neighbours share an edge: with children at 0..10 and 10..20, a click at
	// x = 10 is offered to the earlier child first.
	if (!gui_in_closed(b, x, y)) return nullptr;
	for (size_t i = 0; i < children.size(); ++i) {
		int cb[4];
		compute_child_area(b, static_cast<int>(i), cb);
		if (gui_widget* hit = children[i]->try_click_recursive(cb, x, y, button)) return hit;
	}
	return click_down(b, x, y, button) ? this : nullptr;
}

int gui_child_index(gui_widget* parent, gui_widget* child)
{
	if (!parent) return -1;
	auto it = std::find(parent->children.begin(), parent->children.end(), child);
	return it == parent->children.end() ? -1 : static_cast<int>(it - parent->children.begin());
}

bool contains_child(gui_widget* parent, gui_widget* child) { return gui_child_index(parent, child) >= 0; }

// Recurses to the top first, so both rectangles are narrowed from the root down: b becomes the
// child's own area, while v shrinks to what the ancestors leave visible. An area of 10..50 inside
// a visible 0..30 keeps b at 10..50 and cuts v to 10..30.
void drill_to_bounds(gui_widget* w, int* b, int* v)
{
	if (!w || !w->parent) return;
	drill_to_bounds(w->parent, b, v);
	int index = gui_child_index(w->parent, w);
	int out[4] = {b[0], b[1], b[0], b[1]};  // a stranger gets nothing to draw in
	if (index >= 0) w->parent->compute_child_area(b, index, out);
	std::copy(out, out + 4, b);
	intersect(v, out);
}

void gui_do_drag(gui_drag_data* d)
{
	if (!d) return;
	if (!drag_mgr) {
		// No press is being dispatched: nobody could end this drag.
		d->drag_finished();
		return;
	}
	drag_mgr->drag_payload = d;
}

// The old popup is told at once, but w gets first call on presses and is drawn on top only after
// draw_loop has next finished.
void take_popup_focus(gui_widget* w)
{
	if (popup_focus && popup_focus != w) popup_focus->lose_popup_focus();
	defer_popup_focus = w;
}

void lose_popup_focus(gui_widget* w)
{
	if (!w || w != popup_focus) return;
	w->lose_popup_focus();
	defer_popup_focus = nullptr;
}

gui_root::gui_root(gui_widget* r) : root(r)
{
	bounds[0] = 0;
	bounds[1] = 0;
	bounds[2] = static_cast<int>(wins.dlg_w);
	bounds[3] = static_cast<int>(wins.dlg_h) - 18;
}

void gui_root::set_hierarchy(gui_widget* r, int* b)
{
	root = r;
	std::copy(b, b + 4, bounds);
}

void gui_root::get_widget_bounds(gui_widget* w, int* out)
{
	if (w == root || !w || !w->parent) {
		std::copy(bounds, bounds + 4, out);
		return;
	}
	int pb[4];
	get_widget_bounds(w->parent, pb);
	int index = gui_child_index(w->parent, w);
	if (index < 0) {
		out[0] = out[2] = pb[0];
		out[1] = out[3] = pb[1];
		return;
	}
	w->parent->compute_child_area(pb, index, out);
}

gui_widget* gui_root::try_hover_recursive(gui_widget* w, const int* b, int x, int y)
{
	if (!gui_in_half_open(b, static_cast<float>(x), static_cast<float>(y))) return nullptr;
	for (size_t i = 0; i < w->children.size(); ++i) {
		int cb[4];
		w->compute_child_area(b, static_cast<int>(i), cb);
		if (gui_widget* hit = try_hover_recursive(w->children[i], cb, x, y)) return hit;
	}
	return w->hover(b, x, y) ? w : nullptr;
}

gui_widget* gui_root::try_scroll_recursive(gui_widget* w, int delta, const int* b)
{
	if (!gui_in_half_open(b, mnw.mouse_x, mnw.mouse_y)) return nullptr;
	for (size_t i = 0; i < w->children.size(); ++i) {
		int cb[4];
		w->compute_child_area(b, static_cast<int>(i), cb);
		if (gui_widget* hit = try_scroll_recursive(w->children[i], delta, cb)) return hit;
	}
	return w->scroll_wheel(b, mouse_ix(), mouse_iy(), delta) ? w : nullptr;
}

gui_widget* gui_root::get_drop_recursive(gui_widget* w, const int* b)
{
	if (!gui_in_half_open(b, mnw.mouse_x, mnw.mouse_y)) return nullptr;
	for (size_t i = 0; i < w->children.size(); ++i) {
		int cb[4];
		w->compute_child_area(b, static_cast<int>(i), cb);
		if (gui_widget* hit = get_drop_recursive(w->children[i], cb)) return hit;
	}
	return w;
}

void gui_root::draw_loop_recursive(gui_widget* w, const int* b, const int* v)
{
	// Set again for each widget, because drawing the previous one left its own clip in place.
	gui_gfx_now()->scissors(v[0], v[1], v[2] - v[0], v[3] - v[1]);
	w->draw(b, v);
	for (size_t i = w->children.size(); i-- > 0;) {
		int cb[4], cv[4];
		w->compute_child_area(b, static_cast<int>(i), cb);
		std::copy(cb, cb + 4, cv);
		intersect(cv, v);
		// The popup's subtree is left out here because draw_loop draws it last, above the rest of
		// the tree.
		if (w->children[i] == popup_focus || !(cv[0] < cv[2] && cv[1] < cv[3])) continue;
		draw_loop_recursive(w->children[i], cb, cv);
	}
}

void gui_root::press(int button)
{
	drag_mgr = this;
	click_target = nullptr;
	int x = mouse_ix(), y = mouse_iy();
	if (root) {
		if (popup_focus) {
			int b[4], v[4];
			std::copy(bounds, bounds + 4, b);
			std::copy(bounds, bounds + 4, v);
			drill_to_bounds(popup_focus, b, v);
			// The popup gets the press without a bounds test, so it also hears of clicks outside
			// itself; if it answers 0, the press goes through the tree as usual.
			if (popup_focus->click_down(b, x, y, button)) click_target = popup_focus;
		}
		if (!click_target) click_target = root->try_click_recursive(bounds, x, y, button);
	}
	drag_mgr = nullptr;
	// A drag started during the dispatch replaces the click, so no click_drag or click_up follows.
	if (drag_payload) click_target = nullptr;
}

void gui_root::release(int button)
{
	int x = mouse_ix(), y = mouse_iy();
	int b[4];
	if (!drag_payload) {
		get_widget_bounds(click_target, b);
		gui_widget* target = click_target;
		click_target = nullptr;
		target->click_up(b, x, y, button);
		return;
	}
	gui_drag_data* d = drag_payload;
	if (drop_target) {
		get_widget_bounds(drop_target, b);
		// The target is the one found by the last hold, not looked up again for the release
		// position. If its last answer was 0 it gets only drag_leave, and the payload hears
		// neither accepted nor refused.
		if (target_accepts == 0) {
			drop_target->drag_leave(b, x, y, d);
		} else {
			target_accepts = drop_target->drag_drop(b, x, y, d);
			if (target_accepts)
				d->drag_accepted();
			else
				d->drag_refused();
		}
	}
	d->drag_finished();
	drag_payload = nullptr;
	// The next drag starts from nothing.
	drop_target = nullptr;
	target_accepts = 0;
}

void gui_root::hold(int button)
{
	int x = mouse_ix(), y = mouse_iy();
	int b[4];
	if (!drag_payload) {
		if (click_target) {
			get_widget_bounds(click_target, b);
			click_target->click_drag(b, x, y, button);
		}
		return;
	}
	gui_widget* under = nullptr;
	if (root && gui_in_half_open(bounds, mnw.mouse_x, mnw.mouse_y)) {
		for (size_t i = 0; i < root->children.size() && !under; ++i) {
			int cb[4];
			root->compute_child_area(bounds, static_cast<int>(i), cb);
			under = get_drop_recursive(root->children[i], cb);
		}
		if (!under) under = root;
	}
	if (under == drop_target) {
		if (drop_target) {
			get_widget_bounds(drop_target, b);
			target_accepts = drop_target->drag_within(b, x, y, drag_payload);
		}
		return;
	}
	// The old target is left before the new one is entered, and target_accepts then follows the
	// newest answer.
	if (drop_target) {
		get_widget_bounds(drop_target, b);
		drop_target->drag_leave(b, x, y, drag_payload);
	}
	drop_target = under;
	if (drop_target) {
		get_widget_bounds(drop_target, b);
		target_accepts = drop_target->drag_enter(b, x, y, drag_payload);
	} else {
		target_accepts = 0;
	}
}

void gui_root::draw_loop()
{
	for (int button = 0; button < 2; ++button) {
		if (mnw.clicked[button])
			press(button);
		else if (mnw.released[button] && (drag_payload || click_target))
			release(button);
		else if (mnw.button_down[button])
			hold(button);
	}
	if (mnw.wheel_clicks != 0 && root) try_scroll_recursive(root, mnw.wheel_clicks, bounds);
	// Cleared even without a root, or the wheel handler's additions would pile up.
	mnw.wheel_clicks = 0;

	int x = mouse_ix(), y = mouse_iy();
	if (root && gui_in_half_open(bounds, static_cast<float>(x), static_cast<float>(y))) {
		gui_widget* hit = nullptr;
		for (size_t i = 0; i < root->children.size() && !hit; ++i) {
			int cb[4];
			root->compute_child_area(bounds, static_cast<int>(i), cb);
			hit = try_hover_recursive(root->children[i], cb, x, y);
		}
		if (!hit) root->hover(bounds, x, y);
	}

	if (root) draw_loop_recursive(root, bounds, bounds);
	if (popup_focus) {
		int b[4], v[4];
		std::copy(bounds, bounds + 4, b);
		std::copy(bounds, bounds + 4, v);
		drill_to_bounds(popup_focus, b, v);
		draw_loop_recursive(popup_focus, b, v);
	}
	gui_gfx_now()->scissors_end();
	if (drag_payload) drag_payload->draw_drag(x, y, target_accepts);
	popup_focus = defer_popup_focus;
}
