// Helpers for the GUI tests: a private Xvfb, a current GL window, pixel
// read-back and XTEST input. Nothing here touches X until a test asks, so
// test programs that link it still run without a display.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>

#include "testsupport/qvtest.h"

typedef struct __GLXcontextRec* GLXContext;

namespace qvx {

// An Xvfb of its own for this test process: no TCP, a free display number
// picked by the server (-displayfd), a screen of the size the test asks.
// DISPLAY names it while it runs; the destructor ends it by its pid and
// restores DISPLAY.
class Xvfb {
public:
	explicit Xvfb(int width = 1280, int height = 1024, int depth = 24,
		int timeout_seconds = static_cast<int>(qvt::patience.count()));
	~Xvfb();
	Xvfb(const Xvfb&) = delete;
	Xvfb& operator=(const Xvfb&) = delete;

	bool ok() const { return pid > 0 && !name.empty(); }
	const std::string& display() const { return name; }  // ":N"

private:
	pid_t pid = -1;
	pid_t owner = -1;  // forked children leave the server alone
	std::string name;
	std::string old_display;
	bool had_display = false;
};

// A mapped, double-buffered GLX window with its context current on the
// calling thread; its own connection, independent of the window layer.
class GlWindow {
public:
	GlWindow(int width, int height, int x = 0, int y = 0);
	~GlWindow();
	GlWindow(const GlWindow&) = delete;
	GlWindow& operator=(const GlWindow&) = delete;

	bool ok() const { return ctx != nullptr; }
	Display* dpy() const { return display; }
	Window win() const { return window; }
	int width() const { return w; }
	int height() const { return h; }
	void make_current();
	void swap();  // glXSwapBuffers, then waits until the server has it

private:
	Display* display = nullptr;
	Window window = 0;
	Colormap cmap = 0;
	GLXContext ctx = nullptr;
	int w = 0, h = 0;
};

struct Rgb {
	uint8_t r = 0, g = 0, b = 0;
	bool operator==(const Rgb&) const = default;
	bool operator<(const Rgb& o) const { return key() < o.key(); }
	uint32_t key() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
	// Every channel within tol of o's.
	bool near(const Rgb& o, int tol = 2) const;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// Read-back, in window pixels with y counted up from the bottom row.
// From the back buffer of the current GL context (glReadPixels):
Rgb gl_pixel(int x, int y);
std::map<Rgb, int> gl_colours(int x, int y, int w, int h);
// From what the X server holds for a window (XGetImage):
Rgb x_pixel(Display* dpy, Window win, int x, int y);
std::map<Rgb, int> x_colours(Display* dpy, Window win, int x, int y, int w, int h);
// How many pixels of a colour count are within tol of c.
int count_near(const std::map<Rgb, int>& colours, Rgb c, int tol = 2);

// What a window manager sends when the window's close box is pressed
// (WM_DELETE_WINDOW), flushed to the server.
void press_close_box(Display* dpy, Window win);

// The window's whole contents as an RGB PNG (XGetImage), for looking at.
bool save_png(Display* dpy, Window win, const std::string& path);
// Where a screenshot to look at goes: the folder QV_SHOTS names, else the
// test process's run folder (gone with the process).
std::string shot_path(const std::string& file_name);

// XTEST input on a connection of its own, aimed at one window. With no
// window manager, keys go to the window under the pointer, so key and text
// calls first move the pointer into the window. Coordinates are window
// pixels, y up. Each call is flushed to the server before it returns.
class Input {
public:
	explicit Input(Window target);
	~Input();
	Input(const Input&) = delete;
	Input& operator=(const Input&) = delete;

	bool ok() const { return display != nullptr; }
	Display* dpy() const { return display; }
	void move(int x, int y);
	void button(int button, bool down);
	void click(int button = 1);  // press and release
	void wheel(int clicks);      // > 0 away from the user (button 4), < 0 toward (5)
	// A key by keysym with modifiers held (ShiftMask, ControlMask, Mod1Mask).
	// A keysym with no keycode gets a spare one bound for the press.
	void key(unsigned long keysym, unsigned modifiers = 0);
	void key_down(unsigned long keysym);
	void key_up(unsigned long keysym);
	// Types UTF-8 text, one key press per character.
	void text(const std::string& utf8);
	// Binds keysym to an unused keycode and returns it (0 when none is free).
	int spare_keycode(unsigned long keysym);

private:
	int keycode_for(unsigned long keysym, bool* shifted);
	void enter();
	void sync();

	Display* display = nullptr;
	Window target = 0;
	bool entered = false;
	std::map<unsigned long, int> bound;  // keysyms given spare keycodes
};

// Runs turn() and checks done() until done() holds or timeout_seconds pass
// (the tests' patience unless told).
// Between turns it only yields for a moment; it never sleeps a fixed time
// for an outcome.
bool pump(const std::function<void()>& turn, const std::function<bool()>& done,
	double timeout_seconds = static_cast<double>(qvt::patience.count()));

}  // namespace qvx
