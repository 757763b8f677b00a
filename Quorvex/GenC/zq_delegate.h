// The shell's callback tables for the window layer: one per OpenGL window,
// turning its mouse and key events into the interface's input state, and
// one for the application (new disc, new joystick, log lines).
#pragma once

#include "Quorvex/LIN/LIN_window.h"

struct aviarix_window_delegate : WIN_ogl_window_delegate {
	WIN_ogl_window* window;
	int index;  // 0 the main window, 1 the second console
	aviarix_window_delegate(WIN_ogl_window* window, int index);
};

struct aviarix_app_delegate : WIN_app_delegate {
	aviarix_app_delegate();
};
