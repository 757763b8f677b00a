// Scrolling: a viewport that offsets its content (optionally zoomed in
// steps and tied to other viewports), scroll bars for anything scrollable,
// and the controller that puts a viewport and two bars together.
#pragma once

#include <string>

#include "Quorvex/GUI/GUI_widget.h"

// Axis 0 horizontal, 1 vertical.
class gui_scrollbar_src {
public:
	// Visible length along the axis, in the same unit as value and range; range plus page is the
	// length the thumb is measured against.
	virtual float get_page(int axis) = 0;
	virtual float get_value(int axis) = 0;  // 0 .. range, from the left or the bottom
	virtual float get_range(int axis) = 0;
	virtual void set_value(int axis, float value) = 0;

protected:
	// Protected and not virtual, so a source cannot be deleted through this interface.
	~gui_scrollbar_src() = default;
};

// The extern gives the table external linkage, which a const array at namespace scope would
// otherwise lack. Entry 4, the starting zoom, is 1.0.
extern const float k_zoom[11];

// A viewport that measures its first child and can act as the source for scroll bars. The stored
// offsets may be out of range after set_value, so read positions through get_value.
class gui_scroller : public gui_widget, public gui_scrollbar_src {
public:
	gui_scroller(const std::string& bkgnd, bkgnd_mode_t mode, int zoomable, gui_theme* theme);
	gui_scroller(const std::string& bkgnd, bkgnd_mode_t mode, int zoomable, gui_widget* parent);

	float get_zoom();
	void zoom_by(int steps);
	void scroll_by(float dx, float dy);
	void set_fill(int fill_x, int fill_y);
	void slave_to_x(gui_scroller* master);
	void slave_to_y(gui_scroller* master);

	float get_page(int axis) override;
	float get_value(int axis) override;
	float get_range(int axis) override;
	void set_value(int axis, float value) override;

	void draw(const int* bounds, const int* visible) override;
	int click_down(const int* bounds, int x, int y, int button) override;
	void click_drag(const int* bounds, int x, int y, int button) override;
	void click_up(const int* bounds, int x, int y, int button) override;
	int hover(const int*, int, int) override { return 0; }
	int scroll_wheel(const int* bounds, int x, int y, int delta) override;
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;
	void accept_child(gui_widget* child) override { children.push_back(child); }
	void lose_popup_focus() override {}

	// Left, bottom, right and top from the latest layout, draw or input call; all zero before the
	// first one, which makes the page 0.
	int last_bounds[4] = {0, 0, 0, 0};
	float scroll_x = 0;
	float scroll_y = 0;  // from the content's top edge
	// An index into k_zoom from 0 to 10, not a scale factor.
	int zoom = 4;
	int zoomable;
	// Not owned: a master must outlive this viewport or be untied by passing null.
	gui_scroller* x_master = nullptr;
	gui_scroller* y_master = nullptr;
	std::string bkgnd;
	bkgnd_mode_t bkgnd_mode;
	// Nonzero widens or heightens the child to at least the view's size on that axis; a larger
	// child keeps its size and scrolls.
	int fill_x = 0, fill_y = 0;

private:
	void remember(const int* bounds);
	void clamp_offsets();
	void copy_to_masters();
	void wheel(int x, int y, int delta);
};

// A bar remembers only the pressed part and the last mouse position. The scroll state stays in
// src, which is not owned and must outlive the bar's use of it.
class gui_scrollbar : public gui_child_widget {
public:
	gui_scrollbar(int vertical, gui_scrollbar_src* src, int axis, gui_widget* parent);
	// The track's ends and the thumb's: splits[0] .. splits[3] along the
	// bar; 0 (thumb unset) when there is nothing to scroll.
	int get_splits(const int* bounds, int* splits);

	void draw(const int* bounds, const int* visible) override;
	int click_down(const int* bounds, int x, int y, int button) override;
	void click_drag(const int* bounds, int x, int y, int button) override;
	void click_up(const int* bounds, int x, int y, int button) override;
	int hover(const int*, int, int) override { return 0; }
	int scroll_wheel(const int*, int, int, int) override { return 0; }
	void minimum_size(int& width, int& height) override;

	int part = -1;  // -1 none, 0 start button, 1 track before, 2 thumb, 3 track after, 4 end button
	float last_pos = 0;
	gui_scrollbar_src* src;
	int axis;
	int vertical;
	float thickness;
	float button_len;
	int thumb_min;
	// A third of thumb_min, matching the middle tile that gui_tile_geometry repeats, so a rounded
	// thumb is made of whole tiles.
	int thumb_step;
};

class gui_scroll_controller : public gui_widget {
public:
	gui_scroll_controller(int show_h, int show_v, int zoomable, const std::string& bkgnd, gui_theme* theme);
	gui_scroll_controller(int show_h, int show_v, int zoomable, const std::string& bkgnd, gui_widget* parent);
	~gui_scroll_controller() override;
	gui_scroller* get_content_area() { return content; }

	void draw(const int* bounds, const int* visible) override;
	int click_down(const int*, int, int, int) override { return 0; }
	void click_drag(const int*, int, int, int) override {}
	void click_up(const int*, int, int, int) override {}
	int hover(const int*, int, int) override { return 0; }
	int scroll_wheel(const int*, int, int, int) override { return 0; }
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;
	void accept_child(gui_widget* child) override { children.push_back(child); }
	void lose_popup_focus() override {}

	gui_scroller* content = nullptr;
	// Zero gives a bar no thickness in the layout; the bar is created either way.
	int show_h;
	int show_v;

private:
	void make_children(int zoomable, const std::string& bkgnd);
	void bar_sizes(int& hb, int& vw);
};
