#include "Quorvex/LIN/LIN_window.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Quorvex/LIN/LIN_x11.h"

Display* dpy = nullptr;
XIC xic = nullptr;
std::map<Window, WIN_ogl_window*> window_map;
std::set<WIN_ogl_window*> s_all_windows;
LIN_glx_seams lin_seams;

namespace {
XIM xim = nullptr;
// The window the input context composes keys for (dead keys, compose
// sequences): the first window made after the context.
Window ic_window = 0;
int fsaa_req = 0;
int fsaa_act = 0;
XVisualInfo* pixel_format = nullptr;

#ifndef GLX_SAMPLE_BUFFERS_ARB
#define GLX_SAMPLE_BUFFERS_ARB 100000
#define GLX_SAMPLES_ARB 100001
#endif

const int InitVisual[15] = {GLX_SAMPLE_BUFFERS_ARB, 1, GLX_SAMPLES_ARB, 0, GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE,
	1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE, 2, None};
int InputVisual[15];

XVisualInfo* choose_visual(Display* d, int screen, int* attrs)
{
	if (lin_seams.choose_visual) return lin_seams.choose_visual(d, screen, attrs);
	return glXChooseVisual(d, screen, attrs);
}

const char* glx_extensions()
{
	const char* s = lin_seams.extensions ? lin_seams.extensions(dpy, DefaultScreen(dpy))
					     : glXQueryExtensionsString(dpy, DefaultScreen(dpy));
	return s;
}

__GLXextFuncPtr glx_proc(const char* name)
{
	const GLubyte* n = reinterpret_cast<const GLubyte*>(name);
	return lin_seams.get_proc ? lin_seams.get_proc(n) : glXGetProcAddressARB(n);
}

// The loader looks up any name and returns an address for it, so a
// function counts only when the GLX string names its extension.
bool has_extension(const char* list, const char* name)
{
	if (!list) return false;
	size_t n = strlen(name);
	for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n)
		if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
	return false;
}

Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

// The first X error that came while a trap was set, in words.
int trapped_code = 0;
char trapped_text[256];

int trap_error(Display* d, XErrorEvent* e)
{
	if (!trapped_code) {
		trapped_code = e->error_code;
		char text[200];
		XGetErrorText(d, e->error_code, text, sizeof(text));
		snprintf(trapped_text, sizeof(trapped_text), "X error %s", text);
	}
	return 0;
}

// While one lives, an X error is caught and kept instead of Xlib's default
// handler ending the process: a driver that cannot make a context (out of
// memory, or with no driver to load) says so with one.
class x_error_trap {
public:
	x_error_trap()
	{
		XSync(dpy, False);
		trapped_code = 0;
		trapped_text[0] = '\0';
		earlier = XSetErrorHandler(trap_error);
	}
	~x_error_trap()
	{
		XSync(dpy, False);
		XSetErrorHandler(earlier);
	}
	x_error_trap(const x_error_trap&) = delete;
	x_error_trap& operator=(const x_error_trap&) = delete;
	// Whether an error came for any request sent so far.
	bool failed()
	{
		XSync(dpy, False);
		return trapped_code != 0;
	}

private:
	XErrorHandler earlier;
};

std::string last_failure;

// A window that could not be made: what was made of it goes, and why is
// kept for WIN_last_failure.
WIN_ogl_window* give_up(WIN_ogl_window* w, const char* call)
{
	last_failure = std::string(call) + " failed";
	if (trapped_code) last_failure += std::string(": ") + trapped_text;
	if (w->context) {
		if (glXGetCurrentContext() == w->context) glXMakeCurrent(dpy, None, nullptr);
		glXDestroyContext(dpy, w->context);
	}
	if (w->xwin) XDestroyWindow(dpy, w->xwin);
	if (w->colormap) XFreeColormap(dpy, w->colormap);
	delete w;
	return nullptr;
}

GLXContext create_context(Display* d, XVisualInfo* visual, GLXContext share, Bool direct)
{
	if (lin_seams.create_context) return lin_seams.create_context(d, visual, share, direct);
	return glXCreateContext(d, visual, share, direct);
}

// Frames in a row that must miss the buffer before the window counts as
// lost: one missed frame may be a passing shortage of the driver's.
const int frames_missed_for_loss = 3;
// Only one frame in so many is checked: a read-back waits for the frame to
// be drawn, which on a software renderer cost a fifth of the frame rate.
// A lost window is still told within a second or so.
const int swaps_per_check = WIN_SWAPS_PER_FRAME_CHECK;
void (*frame_lost_handler)(const char* reason) = nullptr;

void read_pixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out)
{
	if (lin_seams.read_pixels)
		lin_seams.read_pixels(x, y, w, h, format, type, out);
	else
		glReadPixels(x, y, w, h, format, type, out);
}

// Whether the frame reached the window's back buffer: its corner pixel is
// changed, read back and put back as it was. A driver that can no longer
// draw (one that ran out of memory, say) leaves the pixel as it was. The
// change flips the top bit of red, which every depth of colour keeps.
bool frame_reached_buffer()
{
	glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_PIXEL_MODE_BIT);
	glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ROW_LENGTH, 0);
	glPixelStorei(GL_PACK_SKIP_ROWS, 0);
	glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
	glReadBuffer(GL_BACK);
	glDisable(GL_DITHER);
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	glEnable(GL_SCISSOR_TEST);
	glScissor(0, 0, 1, 1);
	unsigned char was[4] = {0, 0, 0, 0};
	read_pixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, was);
	const float g = was[1] / 255.0f, b = was[2] / 255.0f, a = was[3] / 255.0f;
	glClearColor(static_cast<unsigned char>(was[0] ^ 0x80) / 255.0f, g, b, a);
	glClear(GL_COLOR_BUFFER_BIT);
	// A read that writes nothing shows no change.
	unsigned char now[4] = {was[0], was[1], was[2], was[3]};
	read_pixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, now);
	const bool reached = ((now[0] ^ was[0]) & 0x80) != 0;
	glClearColor(was[0] / 255.0f, g, b, a);
	glClear(GL_COLOR_BUFFER_BIT);
	glPopClientAttrib();
	glPopAttrib();
	return reached;
}

// Why the frames were missed, with what OpenGL reports; no allocation, as
// memory may be what ran out.
void frames_missed_reason(char* out, size_t size)
{
	const int n =
		snprintf(out, size, "%d frames checked in a row did not reach the window's buffer", frames_missed_for_loss);
	const size_t used = n > 0 ? static_cast<size_t>(n) : 0;
	if (used >= size) return;
	const GLenum e = glGetError();
	if (e == GL_OUT_OF_MEMORY)
		snprintf(out + used, size - used, " (OpenGL reports: out of memory)");
	else if (e != GL_NO_ERROR)
		snprintf(out + used, size - used, " (OpenGL reports the error 0x%04X)", static_cast<unsigned>(e));
}

void set_utf8_property(Window w, const char* name, const char* value)
{
	XChangeProperty(dpy, w, atom(name), atom("UTF8_STRING"), 8, PropModeReplace,
		reinterpret_cast<const unsigned char*>(value), static_cast<int>(strlen(value)));
}
}  // namespace

Display* LIN_display()
{
	if (dpy) return dpy;
	dpy = XOpenDisplay(nullptr);
	if (!dpy) {
		const char* name = getenv("DISPLAY");
		printf("Could not open the X display named by DISPLAY (%s).\n", name ? name : "not set");
		fflush(stdout);
		exit(1);
	}
	return dpy;
}

void WIN_initialize(int fsaa_request)
{
	fsaa_req = fsaa_request;
	LIN_display();
	xim = XOpenIM(dpy, nullptr, nullptr, nullptr);
	if (!xim)
		printf("Could not open IM.\n");
	else
		xic = XCreateIC(xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, nullptr);
	if (!xic) printf("Could not open IC.\n");
	ic_window = 0;
}

Cursor LIN_create_null_cursor(Display* display, Window window)
{
	Pixmap pix = XCreatePixmap(display, window, 1, 1, 1);
	XGCValues values;
	values.function = GXclear;
	GC gc = XCreateGC(display, pix, GCFunction, &values);
	XFillRectangle(display, pix, gc, 0, 0, 1, 1);
	XColor black = {};
	Cursor cursor = XCreatePixmapCursor(display, pix, pix, &black, &black, 0, 0);
	XFreePixmap(display, pix);
	XFreeGC(display, gc);
	return cursor;
}

WIN_ogl_window* WIN_ogl_window_create(int x, int y, int width, int height, int min_width, int min_height, int style,
	WIN_ogl_window* share)
{
	auto* w = new WIN_ogl_window;
	w->style = style;
	w->min_width = min_width;
	w->min_height = min_height;
	LIN_display();
	last_failure.clear();
	x_error_trap trap;

	// The visual ladder: from the requested antialiasing level down to none.
	static const int samples[5][2] = {{0, 0}, {1, 2}, {1, 4}, {1, 8}, {1, 16}};
	if (pixel_format) XFree(pixel_format);
	pixel_format = nullptr;
	for (int level = fsaa_req;; --level) {
		fsaa_act = level;
		if (level < 0) {
			printf("Whoah -- no matter how hard I tried, I failed to get a GLX visual. Something's seriously wonky on "
			       "your machine.\n");
			fflush(stdout);
			exit(1);
		}
		memcpy(InputVisual, InitVisual, sizeof(InputVisual));
		if (level <= 4) {
			InputVisual[1] = samples[level][0];
			InputVisual[3] = samples[level][1];
		}
		pixel_format = choose_visual(dpy, DefaultScreen(dpy), InputVisual);
		if (pixel_format) break;
	}

	w->context = create_context(dpy, pixel_format, share ? share->context : nullptr, True);
	// The server's refusal comes as an error after the call returned.
	const bool refused = trap.failed();
	if (!w->context || refused) return give_up(w, "glXCreateContext");
	Window root = RootWindow(dpy, pixel_format->screen);
	w->colormap = XCreateColormap(dpy, root, pixel_format->visual, AllocNone);
	XSetWindowAttributes attrs = {};
	attrs.border_pixel = 0;
	attrs.colormap = w->colormap;
	attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
		ButtonMotionMask | VisibilityChangeMask | StructureNotifyMask | SubstructureNotifyMask;
	w->xwin = XCreateWindow(dpy, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
		pixel_format->depth, InputOutput, pixel_format->visual, CWBorderPixel | CWColormap | CWEventMask, &attrs);

	char name[] = "Vireld";
	char* names[] = {name};
	XTextProperty text;
	if (XStringListToTextProperty(names, 1, &text)) {
		XSetWMName(dpy, w->xwin, &text);
		XFree(text.value);
	}
	XClassHint* hint = XAllocClassHint();
	char res_name[] = "main_window";
	char res_class[] = "Aviarix";
	hint->res_name = res_name;
	hint->res_class = res_class;
	XSetClassHint(dpy, w->xwin, hint);
	XFree(hint);

	XSizeHints* size = XAllocSizeHints();
	long supplied = 0;
	if (!XGetWMNormalHints(dpy, w->xwin, size, &supplied)) memset(size, 0, sizeof(*size));
	size->win_gravity = CenterGravity;
	size->min_width = min_width;
	size->min_height = min_height;
	size->flags |= PMinSize | PWinGravity;
	if (style == 0) {
		// A fixed-size window: the user cannot resize it.
		size->max_width = min_width;
		size->max_height = min_height;
		size->flags |= PMaxSize;
	}
	XSetWMNormalHints(dpy, w->xwin, size);
	XFree(size);

	if (const char* id = getenv("DESKTOP_STARTUP_ID")) set_utf8_property(w->xwin, "_NET_STARTUP_ID", id);
	set_utf8_property(w->xwin, "_NET_WM_NAME", "Vireld");
	Atom type = atom("_NET_WM_WINDOW_TYPE_NORMAL");
	XChangeProperty(dpy, w->xwin, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
		reinterpret_cast<unsigned char*>(&type), 1);
	Atom actions[6] = {atom("_NET_WM_ACTION_CLOSE"), atom("_NET_WM_ACTION_MOVE"), atom("_NET_WM_ACTION_FULLSCREEN"),
		atom("_NET_WM_ACTION_RESIZE"), atom("_NET_WM_ACTION_MAXIMIZE_VERT"), atom("_NET_WM_ACTION_MAXIMIZE_HORZ")};
	XChangeProperty(dpy, w->xwin, atom("_NET_WM_ALLOWED_ACTIONS"), XA_ATOM, 32, PropModeReplace,
		reinterpret_cast<unsigned char*>(actions), 6);
	Atom del = atom("WM_DELETE_WINDOW");
	XSetWMProtocols(dpy, w->xwin, &del, 1);

	XMapWindow(dpy, w->xwin);
	WIN_ogl_window_set_style(w, style);
	// A window the server refused never sends the event waited for below.
	if (trap.failed()) return give_up(w, "XCreateWindow");
	// The window is up once its first event arrives.
	XEvent first;
	XMaskEvent(dpy, ~0L, &first);
	const bool made_current = glXMakeCurrent(dpy, w->xwin, w->context);
	if (trap.failed() || !made_current) return give_up(w, "glXMakeCurrent");

	if (xic && !ic_window &&
		!XSetICValues(xic, XNClientWindow, w->xwin, XNFocusWindow, w->xwin, static_cast<char*>(nullptr))) {
		ic_window = w->xwin;
		XSetICFocus(xic);
	}

	w->invisible_cursor = LIN_create_null_cursor(dpy, w->xwin);
	s_all_windows.insert(w);
	window_map[w->xwin] = w;
	return w;
}

void WIN_ogl_window_destroy(WIN_ogl_window* w)
{
	if (!w) return;
	s_all_windows.erase(w);
	window_map.erase(w->xwin);
	if (xic && w->xwin == ic_window) {
		// A context is bound to its client window for good: a fresh one
		// for the next window.
		XDestroyIC(xic);
		xic = xim ? XCreateIC(xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, static_cast<char*>(nullptr))
				  : nullptr;
		ic_window = 0;
	}
	XFreeCursor(dpy, w->invisible_cursor);
	if (glXGetCurrentContext() == w->context) glXMakeCurrent(dpy, None, nullptr);
	glXDestroyContext(dpy, w->context);
	XDestroyWindow(dpy, w->xwin);
	XFreeColormap(dpy, w->colormap);
	XSync(dpy, False);
	delete w;
}

void WIN_ogl_window_set_delegate(WIN_ogl_window* w, WIN_ogl_window_delegate* delegate) { w->delegate = delegate; }

void WIN_ogl_window_set_style(WIN_ogl_window* w, int style)
{
	printf("Setting draggable to: %d\n", style);
	XEvent ev = {};
	ev.xclient.type = ClientMessage;
	ev.xclient.send_event = True;
	ev.xclient.window = w->xwin;
	ev.xclient.message_type = atom("_NET_WM_STATE");
	ev.xclient.format = 32;
	ev.xclient.data.l[0] = style == 2 ? 1 : 0;
	ev.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
	XSendEvent(dpy, RootWindow(dpy, DefaultScreen(dpy)), False, SubstructureRedirectMask | SubstructureNotifyMask,
		&ev);
	w->style = style;
}

void WIN_ogl_window_set_vsync(WIN_ogl_window* w, int on)
{
	typedef int (*ext_fn)(Display*, GLXDrawable, int);
	typedef int (*sgi_fn)(int);
	auto ext = reinterpret_cast<ext_fn>(glx_proc("glXSwapIntervalEXT"));
	auto sgi = reinterpret_cast<sgi_fn>(glx_proc("glXSwapIntervalSGI"));
	const char* list = glx_extensions();
	if (!has_extension(list, "GLX_EXT_swap_control")) ext = nullptr;
	if (!has_extension(list, "GLX_SGI_swap_control")) sgi = nullptr;
	WIN_set_swap_paced(0);
	if (ext) {
		ext(dpy, w->xwin, on ? 1 : 0);
		WIN_set_swap_paced(on);
	} else if (sgi) {
		int r = sgi(on ? 1 : 0);
		if (r == 0) {
			printf("WARNING: had to use SGI vsync function.\n");
			WIN_set_swap_paced(on);
		} else {
			printf("WARNING: unable to set v-sync; glXSwapIntervalSGI returned the error %d.\n", r);
		}
	} else {
		printf("WARNING: could not set vsync - this machine's video drivers do not support the extension "
		       "glXSwapIntervalSGI.\n");
	}
}

int WIN_ogl_window_get_actual_fsaa() { return fsaa_act; }
void WIN_ogl_window_set_actual_fsaa(int level) { fsaa_act = level; }
unsigned long WIN_ogl_window_get_native_handle(WIN_ogl_window* w) { return w->xwin; }
int WIN_ogl_window_set_current(WIN_ogl_window* w) { return glXMakeCurrent(dpy, w->xwin, w->context); }
void WIN_ogl_window_swap(WIN_ogl_window* w)
{
	// Only while the window shows all of itself is every pixel surely ours
	// to draw; and only its own context draws into its buffer.
	if (!w->lost && ++w->swaps_unchecked >= swaps_per_check && glXGetCurrentContext() == w->context &&
		glXGetCurrentDrawable() == w->xwin) {
		w->swaps_unchecked = 0;
		const bool shown = w->mapped && w->visibility == VisibilityUnobscured;
		if (!shown || frame_reached_buffer()) {
			w->frames_missed = 0;
		} else if (++w->frames_missed >= frames_missed_for_loss) {
			w->lost = true;
			char why[160];
			frames_missed_reason(why, sizeof(why));
			if (frame_lost_handler) frame_lost_handler(why);
		}
	}
	glXSwapBuffers(dpy, w->xwin);
}

void WIN_set_frame_lost_handler(void (*handler)(const char* reason)) { frame_lost_handler = handler; }

const char* WIN_last_failure() { return last_failure.c_str(); }

void WIN_ogl_window_set_size(WIN_ogl_window* w, int width, int height)
{
	XResizeWindow(dpy, w->xwin, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void WIN_ogl_window_set_position(WIN_ogl_window* w, const int rect[4])
{
	if (w->style == 2) return;
	XMoveResizeWindow(dpy, w->xwin, rect[0], rect[1], static_cast<unsigned>(rect[2] - rect[0]),
		static_cast<unsigned>(rect[3] - rect[1]));
}

void WIN_ogl_window_move_mouse(WIN_ogl_window* w, int x, int y)
{
	XWarpPointer(dpy, None, w->xwin, 0, 0, 0, 0, x, y);
}

WIN_ogl_context* WIN_ogl_context_create_with_window(WIN_ogl_window* w)
{
	if (!pixel_format) return nullptr;
	GLXContext c = glXCreateContext(dpy, pixel_format, w->context, True);
	if (!c) printf("glXCreateContext failed.\n");
	return reinterpret_cast<WIN_ogl_context*>(c);
}

int WIN_ogl_context_attach_to_thread(WIN_ogl_context* context)
{
	typedef GLXFBConfigSGIX (*config_fn)(Display*, XVisualInfo*);
	typedef GLXPbufferSGIX (*pbuffer_fn)(Display*, GLXFBConfigSGIX, unsigned, unsigned, int*);
	auto get_config = reinterpret_cast<config_fn>(glx_proc("glXGetFBConfigFromVisualSGIX"));
	auto make_pbuffer = reinterpret_cast<pbuffer_fn>(glx_proc("glXCreateGLXPbufferSGIX"));
	const char* list = glx_extensions();
	if (!has_extension(list, "GLX_SGIX_fbconfig")) get_config = nullptr;
	if (!has_extension(list, "GLX_SGIX_pbuffer")) make_pbuffer = nullptr;
	if (!get_config || !make_pbuffer) {
		printf("No pbuffer extension found - using main window.\n");
		return 0;
	}
	GLXFBConfigSGIX config = pixel_format ? get_config(dpy, pixel_format) : nullptr;
	if (!config) {
		printf("Unable to get config from visual.  Using main window.\n");
		return 0;
	}
	int none[] = {None};
	GLXPbufferSGIX pbuffer = make_pbuffer(dpy, config, 64, 64, none);
	if (!pbuffer) {
		printf("Unable to build pbuffer.\n");
		return 0;
	}
	return glXMakeCurrent(dpy, pbuffer, reinterpret_cast<GLXContext>(context)) == True;
}

void WIN_set_cursor_to_arrow()
{
	if (!dpy) return;
	for (WIN_ogl_window* w : s_all_windows) XUndefineCursor(dpy, w->xwin);
	XFlush(dpy);
}

void WIN_show_cursor() { WIN_set_cursor_to_arrow(); }

void WIN_hide_cursor()
{
	if (!dpy) return;
	for (WIN_ogl_window* w : s_all_windows) XDefineCursor(dpy, w->xwin, w->invisible_cursor);
	XFlush(dpy);
}

void WIN_clipboard_put_text(const char* text) { (void)text; }

void WIN_clipboard_get_text(void (*receiver)(void* user, const char* text), void* user)
{
	(void)receiver;
	(void)user;
}

void WIN_standard_alert(const char* text)
{
	printf("Vireld Error:\n%s\nSorry.\n", text);
	fflush(stdout);
}

// A failed stack-guard check: the stack may be wrecked, so the line goes
// out with write(2) and nothing that allocates or runs stdio.
extern "C" {
[[noreturn]] void __stack_chk_fail(void)
{
	static const char msg[] = "Aviarix has encountered internal memory corruption.  Bailing out...\n";
	ssize_t r = write(1, msg, sizeof(msg) - 1);
	(void)r;
	abort();
}
[[noreturn]] void __stack_chk_fail_local(void) { __stack_chk_fail(); }
}
