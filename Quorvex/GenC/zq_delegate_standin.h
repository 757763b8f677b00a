// Stand-in for the shell's window callback table: mouse input into mnw,
// resizes into the console. Keys reach nothing yet. The shell's per-frame
// procedures replace it.
#pragma once

#include "Quorvex/LIN/LIN_window.h"

struct aviarix_window_delegate : WIN_ogl_window_delegate {
	WIN_ogl_window* window;
	int index;
	aviarix_window_delegate(WIN_ogl_window* window, int index);
};
