// What the window layer's files share with each other and with its tests:
// the X connection, the window records and the seams around GLX.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <set>

#include "Quorvex/LIN/LIN_window.h"

struct WIN_ogl_window {
	Window xwin = 0;
	GLXContext context = nullptr;
	Cursor invisible_cursor = 0;
	WIN_ogl_window_delegate* delegate = nullptr;
	int style = 0;
	int min_width = 0, min_height = 0;
	Colormap colormap = 0;
	// Whether the window shows all of itself (mapped and unobscured): only
	// then is every pixel of its buffer surely the program's to draw.
	bool mapped = true;
	int visibility = VisibilityUnobscured;
	// Frames in a row that did not reach the buffer while it showed, and
	// whether its loss was told.
	int frames_missed = 0;
	bool lost = false;
	// Swaps since the last frame checked.
	int swaps_unchecked = 0;
};

// The layer's connection; null until the display is opened.
extern Display* dpy;
extern XIC xic;
extern std::map<Window, WIN_ogl_window*> window_map;
extern std::set<WIN_ogl_window*> s_all_windows;

// The connection, opened on first use.
Display* LIN_display();
Cursor LIN_create_null_cursor(Display* display, Window window);
int LIN_handlewin(Display* display, XEvent* event, XPointer arg);
void LIN_handleevt(XEvent* event);
void process_key_for_delegate(XKeyEvent* event, WIN_ogl_window_delegate* delegate);

// Seams for tests; each null restores the real call.
struct LIN_glx_seams {
	XVisualInfo* (*choose_visual)(Display*, int screen, int* attributes) = nullptr;
	const char* (*extensions)(Display*, int screen) = nullptr;
	void (*(*get_proc)(const GLubyte* name))() = nullptr;
	GLXContext (*create_context)(Display*, XVisualInfo*, GLXContext share, Bool direct) = nullptr;
	// The read-back of the frame check (glReadPixels' arguments).
	void (*read_pixels)(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out) = nullptr;
};
extern LIN_glx_seams lin_seams;
