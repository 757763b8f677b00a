/*
 * Gives a test its own X server, a GL window on it, synthetic input, and the pixels read back for
 * comparison. The server object puts its display name in DISPLAY, and the window and input objects
 * each open their own connection through that variable, so the server must be up before them and
 * outlive them. Positions count from the bottom left as in GL; where X wants them from the top,
 * the code flips them using the window's current height. Requests are followed by a round trip to
 * the server, so a later step on another connection finds them carried out.
 */
#include "qvx.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "testsupport/qvtest.h"

namespace qvx {

namespace {

// The steady clock keeps deadlines right when the wall clock is changed during a test.
double now_seconds()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits for an event of a type on a window, reading the connection with a
// time-out instead of blocking in XNextEvent.
bool wait_event(Display* dpy, Window win, int type, double timeout_seconds)
{
	double end = now_seconds() + timeout_seconds;
	XEvent ev;
	for (;;) {
		// Leaves other events queued. When nothing matches, Xlib has also flushed our requests, so
		// the server can act on them while poll sleeps.
		if (XCheckTypedWindowEvent(dpy, win, type, &ev)) return true;
		double left = end - now_seconds();
		if (left <= 0) return false;
		pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
		// The added millisecond rounds up: with 0.4 ms left the cast gives 0, and poll would spin
		// instead of sleeping.
		poll(&p, 1, static_cast<int>(left * 1000) + 1);
	}
}

int window_height(Display* dpy, Window win)
{
	XWindowAttributes a;
	if (!XGetWindowAttributes(dpy, win, &a)) return 0;
	return a.height;
}

// Mesa unloads its driver when the last connection closes; the leak
// checker then finds its allocations in an unknown module and cannot tell
// them from ours. Holding the driver loaded keeps their origin named.
void keep_gl_driver()
{
	static bool done = false;
	if (done) return;
	done = true;
	Dl_info info;
	if (!dladdr(reinterpret_cast<void*>(&glXChooseFBConfig), &info) || !info.dli_fname) return;
	std::string lib = info.dli_fname;
	// "/usr/lib/libGL.so.1" gives "/usr/lib/". Without a slash, rfind's npos plus 1 wraps to 0 and
	// the folder is empty.
	std::string dir = lib.substr(0, lib.rfind('/') + 1);
	// The handle is dropped on purpose: nothing closes it, and RTLD_NODELETE keeps the driver
	// mapped. A driver that isn't there just makes dlopen return null.
	dlopen((dir + "dri/swrast_dri.so").c_str(), RTLD_LAZY | RTLD_NODELETE);
}

}  // namespace

// ---- Xvfb -----------------------------------------------------------------

Xvfb::Xvfb(int width, int height, int depth, int timeout_seconds)
{
	keep_gl_driver();
	int fds[2];
	if (pipe(fds) != 0) return;
	// Everything the child needs is built before fork: it only execs.
	std::string fd_arg = std::to_string(fds[1]);
	std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
	// With -displayfd the server picks a free display number itself, so tests running side by side
	// don't collide. -noreset keeps its state when the last client leaves.
	const char* argv[] = {"Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", screen.c_str(),
		"-nolisten", "tcp", "-noreset", "+extension", "GLX", "+extension", "RANDR", nullptr};
	pid_t child = fork();
	if (child == 0) {
		// The server ends with the test, even when the test crashes.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(null, 1);
		dup2(null, 2);
		// Inherited descriptors would otherwise stay open as long as the server lives. Only the
		// pipe's write end is needed, for the display number.
		for (int fd = 3; fd < 1024; fd++)
			if (fd != fds[1]) close(fd);
		execvp("Xvfb", const_cast<char* const*>(argv));
		// Reached only if exec failed. _exit skips the parent's exit handlers and buffered output,
		// and closing the pipe tells the parent at once.
		_exit(127);
	}
	// While the parent held its own write end, a server that died would never show as end of file,
	// and the read loop would run to its time-out.
	close(fds[1]);
	if (child < 0) {
		close(fds[0]);
		return;
	}
	pid = child;
	// A child forked later has a copy of this object; the destructor compares process ids so that
	// only the creator stops the server.
	owner = getpid();
	// The server writes its display number once it accepts connections.
	std::string number;
	double end = now_seconds() + timeout_seconds;
	for (;;) {
		double left = end - now_seconds();
		if (left <= 0) break;
		pollfd p = {fds[0], POLLIN, 0};
		// A time-out or an interrupting signal lands here alike; the loop works out the time left
		// again and decides.
		if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
		char c;
		ssize_t n = read(fds[0], &c, 1);
		// A newline completes the number, so "99\n" becomes ":99" below. End of file or an error
		// also stops the reading.
		if (n <= 0 || c == '\n') break;
		number += c;
	}
	close(fds[0]);
	if (number.empty()) {
		fprintf(stderr, "qvx: Xvfb did not start\n");
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		// Tells the destructor there is nothing to stop and no DISPLAY to restore.
		pid = -1;
		return;
	}
	name = ":" + number;
	const char* old = getenv("DISPLAY");
	had_display = old != nullptr;
	// Copied before setenv, which may invalidate the pointer getenv gave.
	if (old) old_display = old;
	setenv("DISPLAY", name.c_str(), 1);
}

Xvfb::~Xvfb()
{
	if (pid <= 0 || getpid() != owner) return;
	kill(pid, SIGTERM);
	// A server that ignores the request is killed after a while.
	double end = now_seconds() + 10;
	int status;
	// 0 means still running. The server's pid ends the loop, and so does -1, when there is no
	// child left to wait for.
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (now_seconds() > end) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	if (had_display)
		setenv("DISPLAY", old_display.c_str(), 1);
	else
		unsetenv("DISPLAY");
}

// ---- GL window --------------------------------------------------------------

GlWindow::GlWindow(int width, int height, int x, int y) : w(width), h(height)
{
	// Any failing step below returns early; the destructor tests each member and releases what had
	// been made by then.
	display = XOpenDisplay(nullptr);
	if (!display) return;
	int attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
		GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_DOUBLEBUFFER, True,
		None};
	int n = 0;
	GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attrs, &n);
	if (!configs || n == 0) {
		if (configs) XFree(configs);
		return;
	}
	GLXFBConfig fbc = configs[0];
	// Frees only the array; the config handle copied out of it stays valid.
	XFree(configs);
	XVisualInfo* vi = glXGetVisualFromFBConfig(display, fbc);
	if (!vi) return;
	Window root = RootWindow(display, vi->screen);
	cmap = XCreateColormap(display, root, vi->visual, AllocNone);
	XSetWindowAttributes swa = {};
	// The chosen visual may differ from the root's. The window then needs its own colormap and
	// border pixel, or XCreateWindow fails with BadMatch.
	swa.colormap = cmap;
	swa.border_pixel = 0;
	// StructureNotifyMask is what delivers the MapNotify waited for below.
	swa.event_mask = StructureNotifyMask | ExposureMask;
	window = XCreateWindow(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
		vi->depth, InputOutput, vi->visual, CWColormap | CWBorderPixel | CWEventMask, &swa);
	XFree(vi);
	XMapWindow(display, window);
	if (!wait_event(display, window, MapNotify, static_cast<double>(qvt::patience.count()))) return;
	ctx = glXCreateNewContext(display, fbc, GLX_RGBA_TYPE, nullptr, True);
	if (!ctx) return;
	make_current();
	glViewport(0, 0, w, h);
}

GlWindow::~GlWindow()
{
	if (!display) return;
	if (ctx) {
		// A context that is still current would only be marked for deletion, so it is released
		// first.
		if (glXGetCurrentContext() == ctx) glXMakeCurrent(display, None, nullptr);
		glXDestroyContext(display, ctx);
	}
	if (window) XDestroyWindow(display, window);
	if (cmap) XFreeColormap(display, cmap);
	XCloseDisplay(display);
}

void GlWindow::make_current()
{
	if (ctx) glXMakeCurrent(display, window, ctx);
}

void GlWindow::swap()
{
	// The back buffer is undefined after a swap: read with gl_colours before this call, with
	// x_colours after it. glFinish and XSync wait until the frame has reached the server.
	glXSwapBuffers(display, window);
	glFinish();
	XSync(display, False);
}

// ---- read-back ----------------------------------------------------------------

bool Rgb::near(const Rgb& o, int tol) const
{
	// The tolerance is inclusive and per channel: with tol 2, 100 matches 102 but not 103.
	return std::abs(r - o.r) <= tol && std::abs(g - o.g) <= tol && std::abs(b - o.b) <= tol;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
	return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

std::map<Rgb, int> gl_colours(int x, int y, int w, int h)
{
	std::map<Rgb, int> m;
	if (w <= 0 || h <= 0) return m;
	std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
	// This and the read buffer stay set in the current context afterwards.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadBuffer(GL_BACK);
	glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
	for (size_t i = 0; i < px.size(); i += 4) m[Rgb{px[i], px[i + 1], px[i + 2]}]++;
	return m;
}

Rgb gl_pixel(int x, int y)
{
	auto m = gl_colours(x, y, 1, 1);
	return m.empty() ? Rgb{} : m.begin()->first;
}

std::map<Rgb, int> x_colours(Display* dpy, Window win, int x, int y, int w, int h)
{
	std::map<Rgb, int> m;
	if (w <= 0 || h <= 0) return m;
	XSync(dpy, False);
	// X counts rows from the top: in a window 100 high, y 10 and h 20 give top 70.
	int top = window_height(dpy, win) - y - h;
	XImage* img = XGetImage(dpy, win, x, top, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
		ZPixmap);
	if (!img) return m;
	for (int row = 0; row < h; row++)
		for (int col = 0; col < w; col++) {
			unsigned long p = XGetPixel(img, col, row);
			// The shifts fit pixels laid out as 0xRRGGBB: 0x336699 gives 51, 102, 153.
			Rgb c{uint8_t((p & img->red_mask) >> 16), uint8_t((p & img->green_mask) >> 8),
				uint8_t(p & img->blue_mask)};
			m[c]++;
		}
	XDestroyImage(img);
	return m;
}

Rgb x_pixel(Display* dpy, Window win, int x, int y)
{
	auto m = x_colours(dpy, win, x, y, 1, 1);
	return m.empty() ? Rgb{} : m.begin()->first;
}

int count_near(const std::map<Rgb, int>& colours, Rgb c, int tol)
{
	int n = 0;
	for (const auto& [k, v] : colours)
		if (k.near(c, tol)) n += v;
	return n;
}

std::string shot_path(const std::string& file_name)
{
	// Unset or empty, the shot goes to the run folder and disappears with the test process.
	const char* keep = getenv("QV_SHOTS");
	return (keep && *keep ? std::string(keep) + "/" : qvt::run_folder()) + file_name;
}

bool save_png(Display* dpy, Window win, const std::string& path)
{
	XSync(dpy, False);
	XWindowAttributes a;
	if (!XGetWindowAttributes(dpy, win, &a)) return false;
	XImage* img = XGetImage(dpy, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
		AllPlanes, ZPixmap);
	if (!img) return false;
	FILE* f = fopen(path.c_str(), "wb");
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	bool ok = false;
	// libpng reports errors by jumping back here with a nonzero value; the body is then skipped
	// and the cleanup below runs with ok still false. png must be tested first, as png_jmpbuf uses
	// it.
	if (f && png && info && !setjmp(png_jmpbuf(png))) {
		png_init_io(png, f);
		png_set_IHDR(png, info, static_cast<png_uint_32>(a.width), static_cast<png_uint_32>(a.height), 8,
			PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_write_info(png, info);
		std::vector<uint8_t> row(static_cast<size_t>(a.width) * 3);
		// XImage and PNG both start at the top row, so nothing is flipped here.
		for (int y = 0; y < a.height; y++) {
			for (int x = 0; x < a.width; x++) {
				unsigned long p = XGetPixel(img, x, y);
				row[x * 3] = uint8_t((p & img->red_mask) >> 16);
				row[x * 3 + 1] = uint8_t((p & img->green_mask) >> 8);
				row[x * 3 + 2] = uint8_t(p & img->blue_mask);
			}
			png_write_row(png, row.data());
		}
		png_write_end(png, nullptr);
		ok = true;
	}
	if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
	if (f) fclose(f);
	XDestroyImage(img);
	return ok;
}

// ---- input ---------------------------------------------------------------------

Input::Input(Window target_window) : target(target_window)
{
	display = XOpenDisplay(nullptr);
	if (!display) return;
	int ev, err, major, minor;
	if (!XTestQueryExtension(display, &ev, &err, &major, &minor)) {
		XCloseDisplay(display);
		// A null display turns moves, buttons and keys into no-ops.
		display = nullptr;
	}
}

Input::~Input()
{
	if (!display) return;
	// Spare keycodes go back to unbound, so a later Input finds them free.
	int per = 0;
	for (const auto& [sym, code] : bound) {
		(void)sym;
		// Fetched only for per, the number of keysyms each keycode holds.
		KeySym* old = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &per);
		std::vector<KeySym> none(static_cast<size_t>(per), NoSymbol);
		XChangeKeyboardMapping(display, code, per, none.data(), 1);
		XFree(old);
	}
	XSync(display, False);
	XCloseDisplay(display);
}

void Input::sync() { XSync(display, False); }

void Input::move(int x, int y)
{
	if (!display) return;
	int rx = 0, ry = 0;
	Window child;
	// y 0 is the bottom row: in a window 100 high it becomes row 99.
	XTranslateCoordinates(display, target, DefaultRootWindow(display), x, window_height(display, target) - 1 - y,
		&rx, &ry, &child);
	XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
	entered = true;
	sync();
}

void Input::enter()
{
	// Under the server's initial focus mode keys go to the window below the pointer, so it must be
	// inside before the first one. Any earlier move() counts, wherever it went.
	if (entered) return;
	XWindowAttributes a;
	if (XGetWindowAttributes(display, target, &a)) move(a.width / 2, a.height / 2);
}

void Input::button(int b, bool down)
{
	if (!display) return;
	XTestFakeButtonEvent(display, static_cast<unsigned>(b), down, CurrentTime);
	sync();
}

void Input::click(int b)
{
	button(b, true);
	button(b, false);
}

void Input::wheel(int clicks)
{
	// X reports the wheel as buttons 4 (up) and 5 (down): -3 clicks button 5 three times, 0 does
	// nothing.
	int b = clicks > 0 ? 4 : 5;
	for (int i = 0; i < std::abs(clicks); i++) click(b);
}

int Input::spare_keycode(unsigned long keysym)
{
	if (!display) return 0;
	auto it = bound.find(keysym);
	if (it != bound.end()) return it->second;
	int lo, hi, per;
	XDisplayKeycodes(display, &lo, &hi);
	// A flat table, per entries for each code: with lo 8 and per 7, entry 1 of code 10 is at 2 * 7
	// + 1 = 15.
	KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lo), hi - lo + 1, &per);
	int found = 0;
	// From the top down: the low codes are the real keyboard's.
	for (int code = hi; code >= lo && !found; code--) {
		bool empty = true;
		for (int i = 0; i < per; i++)
			if (map[(code - lo) * per + i] != NoSymbol) empty = false;
		bool taken = false;
		for (const auto& [s, c] : bound)
			if (c == code) taken = true;
		if (empty && !taken) found = code;
	}
	XFree(map);
	if (!found) return 0;
	std::vector<KeySym> syms(static_cast<size_t>(per), NoSymbol);
	syms[0] = keysym;
	// The same symbol with Shift, so a held Shift doesn't change what is typed.
	if (per > 1) syms[1] = keysym;
	XChangeKeyboardMapping(display, found, per, syms.data(), 1);
	sync();
	// Remembered for reuse, and for the destructor to unbind.
	bound[keysym] = found;
	return found;
}

int Input::keycode_for(unsigned long keysym, bool* shifted)
{
	*shifted = false;
	// Looked up first because Xlib's cached key table may not know of our own bindings yet.
	auto it = bound.find(keysym);
	if (it != bound.end()) return it->second;
	KeyCode code = XKeysymToKeycode(display, keysym);
	if (code == 0) return spare_keycode(keysym);
	// "A" shares its key with "a": the plain level gives "a" and the shifted one "A", so Shift is
	// needed.
	if (XkbKeycodeToKeysym(display, code, 0, 0) != keysym && XkbKeycodeToKeysym(display, code, 0, 1) == keysym)
		*shifted = true;
	return code;
}

void Input::key_down(unsigned long keysym)
{
	if (!display) return;
	enter();
	bool shifted;
	int code = keycode_for(keysym, &shifted);
	if (code) XTestFakeKeyEvent(display, static_cast<unsigned>(code), True, CurrentTime);
	sync();
}

void Input::key_up(unsigned long keysym)
{
	if (!display) return;
	bool shifted;
	// A spare binding is kept, so the release finds the same keycode as the press.
	int code = keycode_for(keysym, &shifted);
	if (code) XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
	sync();
}

void Input::key(unsigned long keysym, unsigned modifiers)
{
	if (!display) return;
	enter();
	bool shifted;
	int code = keycode_for(keysym, &shifted);
	if (!code) return;
	if (shifted) modifiers |= ShiftMask;
	std::vector<unsigned> held;
	const std::pair<unsigned, KeySym> mods[] = {
		{ShiftMask, XK_Shift_L}, {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}};
	for (const auto& [mask, sym] : mods)
		if (modifiers & mask) {
			KeyCode mc = XKeysymToKeycode(display, sym);
			if (!mc) continue;
			XTestFakeKeyEvent(display, mc, True, CurrentTime);
			// Records only what was really pressed, so the releases, in reverse order, match the
			// presses.
			held.push_back(mc);
		}
	XTestFakeKeyEvent(display, static_cast<unsigned>(code), True, CurrentTime);
	XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
	for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
	sync();
}

void Input::text(const std::string& utf8)
{
	size_t i = 0;
	while (i < utf8.size()) {
		unsigned char c = static_cast<unsigned char>(utf8[i]);
		uint32_t cp;
		int len;
		if (c < 0x80) {
			cp = c;
			len = 1;
		} else if ((c & 0xe0) == 0xc0) {
			cp = c & 0x1f;
			len = 2;
		} else if ((c & 0xf0) == 0xe0) {
			cp = c & 0x0f;
			len = 3;
		} else {
			cp = c & 0x07;
			len = 4;
		}
		// Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9. The size
		// check stops at a sequence cut short; the text is otherwise expected to be valid UTF-8.
		for (int k = 1; k < len && i + k < utf8.size(); k++) cp = (cp << 6) | (utf8[i + k] & 0x3f);
		i += len;
		KeySym ks;
		// Control characters have keysyms of their own. Beyond Latin-1 X adds 0x01000000 to the
		// code point: U+20AC becomes 0x010020AC.
		if (cp == '\n')
			ks = XK_Return;
		else if (cp == '\t')
			ks = XK_Tab;
		else if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff))
			ks = cp;  // Latin-1 keysyms are their code points
		else
			ks = 0x01000000 | cp;
		key(ks);
	}
}

// ---- pump ----------------------------------------------------------------------

bool pump(const std::function<void()>& turn, const std::function<bool()>& done, double timeout_seconds)
{
	// The turn runs just before each check, so done() sees its effects; an empty turn makes this a
	// plain wait.
	return qvt::wait_until(
		[&] {
			if (turn) turn();
			return done();
		},
		timeout_seconds);
}

void press_close_box(Display* dpy, Window win)
{
	XEvent ev{};
	ev.xclient.type = ClientMessage;
	ev.xclient.window = win;
	ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
	ev.xclient.format = 32;
	ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
	ev.xclient.data.l[1] = CurrentTime;
	// Sends what a window manager would. With an empty event mask the event goes to the client
	// that created the window, whatever events it selected.
	XSendEvent(dpy, win, False, NoEventMask, &ev);
	XSync(dpy, False);
}

}  // namespace qvx
