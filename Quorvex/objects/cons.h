// The display consoles: where the program's OpenGL window goes, its size,
// full screen, live resizes and the list of display modes.
#pragma once

#include <string>
#include <vector>

struct WIN_ogl_window;
struct aviarix_window_delegate;
// An OpenGL context of the window layer (opaque).
class WIN_ogl_context;

class cons_class {
public:
	int cur_con = 0;  // the console whose window the swap uses
	WIN_ogl_window* windows[2] = {};
	aviarix_window_delegate* delegates[2] = {};
	int sec_mon = 0;  // second-console flag; the preferences use it as scratch

	// Creates console window index (0 or 1): 1, or 0 when none resulted.
	int cons_make(int index);
	void cons_nuke(int index);
	// A second context sharing the main window's objects, for one loader
	// thread; null when there is no window to share with.
	WIN_ogl_context* cons_make_loader();
	// n < 0: the number of consoles; n >= 0 makes or removes the second
	// console to match and becomes the count, and the result is 0.
	int num_cons(int n);
};

extern cons_class cons;

// Makes the context current on the calling thread; 1 on success, 0 when it
// could not be attached.
int MACIBM_set_context_loader(WIN_ogl_context* context);

// The window manager resized the window.
void MACIBM_live_resize(int width, int height);
void MACIBM_make_window_draggable(int index, int flag);
// 0 leaves full screen, 1 and 2 enter it.
void MACIBM_go_full_screen(int mode);
int MACIBM_set_monitor_res(int width, int height, int bpp, int hz);
void MACIBM_get_res_now(int& width, int& height, int& bpp, int& hz);

// One display mode of the picker; the default entry is all zeros.
struct monitor_res_struct {
	int width = 0, height = 0, bpp = 0, hz = 0;
	std::string label;
};
extern std::vector<monitor_res_struct> g_res_vec;
void MACIBM_find_monitor_modes();
// Appends a mode the picker offers: at least 1024 by 720, 32 bits, a
// usual rate, and no mode of the same label yet.
void add_mode_if_needed(int width, int height, int bits, int hz);
int MACIBM_get_picked_mode();
// 1 when the picked mode changed.
int MACIBM_set_picked_mode(int index);
