// Containers of the widget tree: the packer, the flexi panel, the
// disclosure section, the splitter and the floating windows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Quorvex/GUI/GUI_widget.h"

// A container whose handlers take nothing and whose children are appended.
class gui_container_base : public gui_widget {
public:
	using gui_widget::gui_widget;
	int click_down(const int*, int, int, int) override { return 0; }
	void click_drag(const int*, int, int, int) override {}
	void click_up(const int*, int, int, int) override {}
	int hover(const int*, int, int) override { return 0; }
	int scroll_wheel(const int*, int, int, int) override { return 0; }
	void accept_child(gui_widget* child) override { children.push_back(child); }
	void lose_popup_focus() override {}
};

// Packs each child against a side of the space the earlier ones left.
class gui_packer : public gui_container_base {
public:
	enum side_t { side_left = 0, side_bottom, side_right, side_top, side_center, side_fill };
	gui_packer(const std::string& bkgnd, bkgnd_mode_t mode, gui_theme* theme);
	gui_packer(const std::string& bkgnd, bkgnd_mode_t mode, gui_widget* parent);
	void set_pack_position(int index, side_t side);

	void draw(const int* bounds, const int* visible) override;
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;
	void accept_child(gui_widget* child) override;

	std::vector<side_t> sides;
	std::string bkgnd;
	bkgnd_mode_t bkgnd_mode;
};

// Every child in one framed panel hanging from the top edge.
class gui_flexi_container : public gui_container_base {
public:
	explicit gui_flexi_container(gui_theme* theme) : gui_container_base(theme) {}
	explicit gui_flexi_container(gui_widget* parent) : gui_container_base(parent) {}
	void draw(const int* bounds, const int* visible) override;
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;
};

// A titled section whose triangle shows or hides its children.
class gui_disclosure : public gui_container_base {
public:
	gui_disclosure(const std::string& title, const std::string& header, bkgnd_mode_t mode, int* open, gui_theme* theme);
	gui_disclosure(const std::string& title, const std::string& header, bkgnd_mode_t mode, int* open, gui_widget* parent);

	void draw(const int* bounds, const int* visible) override;
	int click_down(const int* bounds, int x, int y, int button) override;
	void click_up(const int* bounds, int x, int y, int button) override;
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;

	std::string title;
	std::string header;
	bkgnd_mode_t bkgnd_mode;
	int* open;
	int held = 0;
};

// Two panes divided by a bar the user drags; the split is the caller's.
class gui_splitter_widget : public gui_container_base {
public:
	gui_splitter_widget(int stacked, int* c1_shown, int* c2_shown, float* split, gui_widget* parent);
	gui_splitter_widget(int stacked, int* c1_shown, int* c2_shown, float* split, gui_theme* theme);
	void set_limits(int min1, int max1, int min2, int max2);
	int get_split();
	bool has_c1();
	bool has_c2();
	void sanitize(const int* bounds);
	// Whether axis coordinate pos and cross coordinate c lie in the grab zone.
	bool in_grab_zone(const int* bounds, float x, float y);

	void draw(const int* bounds, const int* visible) override;
	int click_down(const int* bounds, int x, int y, int button) override;
	void click_drag(const int* bounds, int x, int y, int button) override;
	void click_up(const int* bounds, int x, int y, int button) override;
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;
	gui_widget* try_click_recursive(const int* bounds, int x, int y, int button) override;

	int* c1_shown;
	int* c2_shown;
	int stacked;
	float* split;
	int dragging = 0;
	float saved_split = 0;
	int last_x = 0, last_y = 0;
	int thickness;
	int min1 = 0, max1 = 999999, min2 = 0, max2 = 999999;

private:
	bool pane_shown(int index);
	int bar_start(const int* bounds);
};

struct gui_pos_data {
	int left, bottom, right, top;
};

// Windows the user raises, moves by the title bar and resizes by corners.
class gui_floating_win_mgr : public gui_widget {
public:
	explicit gui_floating_win_mgr(gui_theme* theme) : gui_widget(theme) {}
	explicit gui_floating_win_mgr(gui_widget* parent) : gui_widget(parent) {}
	~gui_floating_win_mgr() override;

	void set_window_pos(gui_widget* win, int x, int y);
	bool mouse_grab_corner(int x, int y, int index, int& corner);
	void draw_grab_corner(int index, int corner);
	// The window's rectangle (made all zero when it has none yet).
	gui_pos_data& pos_of(gui_widget* win) { return positions[win]; }

	void draw(const int* bounds, const int* visible) override;
	int click_down(const int* bounds, int x, int y, int button) override;
	void click_drag(const int* bounds, int x, int y, int button) override;
	void click_up(const int* bounds, int x, int y, int button) override;
	int hover(const int* bounds, int x, int y) override;
	int scroll_wheel(const int*, int, int, int) override { return 0; }
	void minimum_size(int& width, int& height) override;
	void compute_child_area(const int* bounds, int index, int* out) override;
	void accept_child(gui_widget* child) override;
	void lose_popup_focus() override {}
	gui_widget* try_click_recursive(const int* bounds, int x, int y, int button) override;

	std::map<gui_widget*, gui_pos_data> positions;
	gui_widget* drag_win = nullptr;
	int corner = 0;
	int mode = 0;  // 0 idle, 1 moving, 2 resizing
	int grab_dx = 0, grab_dy = 0;
};

bool mouse_grab_corner_wrap(gui_floating_win_mgr* mgr, int x, int y, int index, int* corner);

// A translucent panel; its children get its whole bounds.
class gui_floating_window : public gui_widget {
public:
	explicit gui_floating_window(gui_theme* theme) : gui_widget(theme) {}
	explicit gui_floating_window(gui_widget* parent) : gui_widget(parent) {}
	void draw(const int* bounds, const int* visible) override;
	int click_down(const int*, int, int, int) override { return 0; }
	void click_drag(const int*, int, int, int) override {}
	void click_up(const int*, int, int, int) override {}
	int hover(const int*, int, int) override { return 0; }
	int scroll_wheel(const int*, int, int, int) override { return 0; }
	void minimum_size(int& width, int& height) override
	{
		width = 80;
		height = 80;
	}
	void compute_child_area(const int* bounds, int index, int* out) override;
	void accept_child(gui_widget* child) override { children.push_back(child); }
	void lose_popup_focus() override {}
};

class gui_floating_text_win : public gui_floating_window {
public:
	explicit gui_floating_text_win(gui_widget* parent) : gui_floating_window(parent) {}
	void draw(const int*, const int*) override {}
};

// Fills a rectangle with an untextured colour (the toolkit's flat state).
void gui_fill_rect(float left, float bottom, float right, float top, float r, float g, float b, float a);
