// The menu manager: the menus of the menu bar and, as its last menu, the
// popup list behind every drop-down. The control that owns the open list
// refills it every frame; a pick waits in result_owner/result_index until
// that control collects it.
#pragma once

#include <string>
#include <vector>

struct mbar_rect {
	short l, b, r, t;
	bool contains(float x, float y) const { return x >= l && x <= r && y >= b && y <= t; }
};

struct item_struct {
	std::string text;  // empty: free row; '-': separator; '=': shown, not pickable
	int command = 0;
	mbar_rect rect{};
};

struct menu_struct {
	std::string title;
	int parent = -1;
	int parent_item = -1;
	mbar_rect rect{};
	std::vector<item_struct> items;
};

enum { mbar_menu_count = 1520, mbar_popup_id = 1519, mbar_row_h = 12 };

class mbar_class {
public:
	std::vector<menu_struct> menus;
	int open_menu = 0;
	int popup_owner = 0;
	int result_owner = 0;
	int result_index = 0;
	// How far the open popup list has been moved to fit the window, and
	// for which owner: the owner's value stays as it is until a pick.
	int popup_shift = 0;
	int popup_shift_owner = 0;

	void mbar_fill_popup(float x, float y, float w, std::vector<std::string> items, int* sel);
	void mbar_draw_menus();
	int mbar_select_an_item();
	void mbar_select_an_item_click();
	int mbar_select_an_item_release();
	int mbar_in_any_menu();
	void mbar_init_popup();
	void mbar_nuke_menus(int reset);
	int showing_any_menus();
	bool mbar_check_point(int x, int y);
	// Moves every menu and row up by dy (the window grew by dy).
	void mbar_shift_menu_bar(float dy);

	// The menu bar. A parent code is the parent menu x 300 + its row; 0 for a
	// title in the bar.
	void mbar_create_menu(int id, int parent_code, std::string title);
	void mbar_append_menu_item(int id, int row, int command, std::string text);
	void mbar_rename_menu_item(int id, int row, std::string text);
	void mbar_remove_menu_item(int id, int row);
	void mbar_nuke_menu(int id);
	void mbar_draw_menu_bar();
	// Reads folder + "menus/" + the language's folder + file.
	void mbar_read_menus(std::string folder, std::string file);
	void mbar_get_check_cmnd(int menu, int row, int* checked, std::string* key);
	int mbar_get_enabled_cmnd(int menu, int row);
	int menu_get_unused_id();
	// Whether a menu or the popup list is open now.
	bool any_open() const { return open_menu >= 0 && open_menu < static_cast<int>(menus.size()); }
};

extern mbar_class mbar;

void BTN_util_element(float x, float y, float sx, float sy, float hw, float hh, int colour);
