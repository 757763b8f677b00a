// The retained widget tree: the widget base, leaf widgets, drag payloads,
// and the root that runs one frame of a tree (presses, drags, drops, the
// wheel, hover, clipped drawing and the popup focus). Rectangles are four
// ints: left, bottom, right, top in window pixels, y up.
#pragma once

#include <vector>

#include "Quorvex/GUI/GUI_theme.h"

class gui_drag_data;

class gui_widget {
public:
	explicit gui_widget(gui_theme* theme);
	// Calls parent->accept_child(this) before the derived part exists.
	explicit gui_widget(gui_widget* parent);
	// Releases the child list only: children are not destroyed.
	virtual ~gui_widget();
	gui_widget(const gui_widget&) = delete;
	gui_widget& operator=(const gui_widget&) = delete;

	virtual void draw(const int* bounds, const int* visible) = 0;
	virtual int click_down(const int* bounds, int x, int y, int button) = 0;
	virtual void click_drag(const int* bounds, int x, int y, int button) = 0;
	virtual void click_up(const int* bounds, int x, int y, int button) = 0;
	virtual int hover(const int* bounds, int x, int y) = 0;
	virtual int scroll_wheel(const int* bounds, int x, int y, int delta) = 0;
	virtual void minimum_size(int& width, int& height) = 0;
	virtual int drag_enter(const int* bounds, int x, int y, gui_drag_data* data);
	virtual int drag_within(const int* bounds, int x, int y, gui_drag_data* data);
	virtual void drag_leave(const int* bounds, int x, int y, gui_drag_data* data);
	virtual int drag_drop(const int* bounds, int x, int y, gui_drag_data* data);
	virtual void compute_child_area(const int* bounds, int index, int* out) = 0;
	virtual void accept_child(gui_widget* child) = 0;
	virtual void lose_popup_focus() = 0;
	virtual gui_widget* try_click_recursive(const int* bounds, int x, int y, int button);

	gui_widget* parent;
	std::vector<gui_widget*> children;  // first child: input first, drawn last
	gui_theme* theme;
};

// A leaf: no children to lay out, nothing to do on losing the popup focus.
class gui_child_widget : public gui_widget {
public:
	explicit gui_child_widget(gui_widget* parent) : gui_widget(parent) {}
	void compute_child_area(const int*, int, int*) override {}
	void accept_child(gui_widget*) override {}
	void lose_popup_focus() override {}
};

// What a drag carries; made by whoever starts the drag.
class gui_drag_data {
public:
	virtual ~gui_drag_data() {}
	virtual void* get_data() { return nullptr; }
	virtual int get_type() { return 0; }
	virtual void drag_accepted() = 0;
	virtual void drag_refused() = 0;
	virtual void draw_drag(int x, int y, int accepted) = 0;
	// The toolkit forgets the payload right after this call.
	virtual void drag_finished() = 0;
};

class gui_root {
public:
	// bounds: the current window's width and its height less 18.
	explicit gui_root(gui_widget* root);
	void set_hierarchy(gui_widget* root, int* bounds);
	// One frame; on the main thread, after the input flags are set.
	void draw_loop();
	void get_widget_bounds(gui_widget* w, int* out);
	gui_widget* try_hover_recursive(gui_widget* w, const int* bounds, int x, int y);
	gui_widget* try_scroll_recursive(gui_widget* w, int delta, const int* bounds);
	gui_widget* get_drop_recursive(gui_widget* w, const int* bounds);
	void draw_loop_recursive(gui_widget* w, const int* bounds, const int* visible);

	gui_widget* root;
	int bounds[4];
	gui_widget* click_target = nullptr;
	gui_drag_data* drag_payload = nullptr;
	gui_widget* drop_target = nullptr;
	int target_accepts = 0;

private:
	void press(int button);
	void release(int button);
	void hold(int button);
};

extern gui_widget* popup_focus;
extern gui_widget* defer_popup_focus;
extern gui_root* drag_mgr;

// Starts a drag from inside a click_down; outside a press dispatch the
// payload is finished at once and kept nowhere.
void gui_do_drag(gui_drag_data* d);
void take_popup_focus(gui_widget* w);
void lose_popup_focus(gui_widget* w);
// From the root's rectangle in both, to w's bounds and visible rectangle.
void drill_to_bounds(gui_widget* w, int* bounds, int* visible);
bool contains_child(gui_widget* parent, gui_widget* child);
// Index of child in parent's children; -1 when absent.
int gui_child_index(gui_widget* parent, gui_widget* child);

// The tests of the toolkit: closed (clicks) and half-open (hover, wheel,
// drops) rectangles.
inline bool gui_in_closed(const int* r, int x, int y) { return r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3]; }
inline bool gui_in_half_open(const int* r, float x, float y)
{
	return static_cast<float>(r[0]) <= x && x < static_cast<float>(r[2]) && static_cast<float>(r[1]) <= y &&
		y < static_cast<float>(r[3]);
}
