// Stand-ins for the controls and menus that the interface windows and the
// clock call: focus ring, keyboard focus, popup list, menu bar. The
// controls and menus replace them.
#pragma once

#include <string>

// Starts a new frame's focus ring.
void BTN_begin_focus_ring();
// No control has the keyboard focus afterwards.
void BTN_unfocus_any();

// A framed sub-panel; writes its right and top edges, plus 10.
void BTN_subwin(float top_margin, int style, float x, float y, float width, float height, const std::string& title,
	float* right, float* top);

class mbar_class {
public:
	int open_menu = -1;  // id of the open menu or popup, -1 when none is open
	float shifted = 0;   // sum of the vertical shifts of the menu bar

	void mbar_init_popup();
	void mbar_shift_menu_bar(float dy);
};
extern mbar_class mbar;
