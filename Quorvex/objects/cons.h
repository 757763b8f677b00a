// The display consoles: what threads need of them before a window exists.
#pragma once

// An OpenGL context of the window layer (opaque).
class WIN_ogl_context;

class cons_class {
public:
	int sec_mon = 0;  // second-console flag; the preferences use it as scratch

	// A second context sharing the main window's objects, for one loader
	// thread; null when there is no window to share with.
	WIN_ogl_context* cons_make_loader();
	// n < 0: the number of consoles (1 until a second monitor is in use);
	// n >= 0 becomes the count, and the result is 0.
	int num_cons(int n);
};

extern cons_class cons;

// Makes the context current on the calling thread; 1 on success, 0 when it
// could not be attached.
int MACIBM_set_context_loader(WIN_ogl_context* context);
