// qv-test: gfx qv_LIN qv_objects qv_OGL qv_GenC qv_UTL qv_Thread qv_Files
// One test per process only: the window layer opens its display connection
// once per process, and each test starts an X server of its own. CTest runs
// them so; the program run whole is not expected to pass.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/LIN/LIN_x11.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// The window's properties as another client reads them.
struct Observer {
	Display* d = XOpenDisplay(nullptr);
	~Observer() { XCloseDisplay(d); }
	Atom atom(const char* n) { return XInternAtom(d, n, False); }
	std::vector<unsigned long> longs(Window w, const char* prop, Atom* type = nullptr)
	{
		Atom t;
		int format;
		unsigned long n, after;
		unsigned char* data = nullptr;
		std::vector<unsigned long> out;
		if (XGetWindowProperty(d, w, atom(prop), 0, 64, False, AnyPropertyType, &t, &format, &n, &after, &data) ==
				Success &&
			data) {
			for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
			XFree(data);
		}
		if (type) *type = t;
		return out;
	}
	std::string text(Window w, const char* prop, Atom* type = nullptr)
	{
		Atom t = None;
		int format;
		unsigned long n, after;
		unsigned char* data = nullptr;
		std::string out;
		if (XGetWindowProperty(d, w, atom(prop), 0, 1024, False, AnyPropertyType, &t, &format, &n, &after, &data) ==
				Success &&
			data) {
			out.assign(reinterpret_cast<char*>(data), n);
			XFree(data);
		}
		if (type) *type = t;
		return out;
	}
	void geometry(Window w, int* x, int* y, unsigned* width, unsigned* height)
	{
		Window root, child;
		int gx, gy;
		unsigned border, depth;
		XGetGeometry(d, w, &root, &gx, &gy, width, height, &border, &depth);
		XTranslateCoordinates(d, w, root, 0, 0, x, y, &child);
	}
};

TEST(Window, PropertiesAndHints)
{
	qvx::Xvfb server(640, 480);
	ASSERT_TRUE(server.ok());
	unsetenv("DESKTOP_STARTUP_ID");
	WIN_initialize(0);
	WIN_ogl_window* fixed = WIN_ogl_window_create(10, 20, 300, 200, 300, 200, 0, nullptr);
	setenv("DESKTOP_STARTUP_ID", "launch-42", 1);
	WIN_ogl_window* sizable = WIN_ogl_window_create(0, 0, 320, 240, 100, 80, 1, fixed);
	unsetenv("DESKTOP_STARTUP_ID");
	Observer o;
	Window w = WIN_ogl_window_get_native_handle(fixed);
	Window w2 = WIN_ogl_window_get_native_handle(sizable);

	int x, y;
	unsigned width, height;
	o.geometry(w, &x, &y, &width, &height);
	EXPECT_EQ(x, 10);
	EXPECT_EQ(y, 20);
	EXPECT_EQ(width, 300u);
	EXPECT_EQ(height, 200u);

	char* name = nullptr;
	ASSERT_TRUE(XFetchName(o.d, w, &name));
	EXPECT_STREQ(name, "Vireld");
	XFree(name);
	XClassHint hint;
	ASSERT_TRUE(XGetClassHint(o.d, w, &hint));
	EXPECT_STREQ(hint.res_name, "main_window");
	EXPECT_STREQ(hint.res_class, "Aviarix");
	XFree(hint.res_name);
	XFree(hint.res_class);

	// A fixed-size window's hints pin its size; a resizable one only has a floor.
	XSizeHints hints;
	long supplied;
	ASSERT_TRUE(XGetWMNormalHints(o.d, w, &hints, &supplied));
	EXPECT_TRUE(hints.flags & PMinSize);
	EXPECT_TRUE(hints.flags & PMaxSize);
	EXPECT_TRUE(hints.flags & PWinGravity);
	EXPECT_EQ(hints.win_gravity, CenterGravity);
	EXPECT_EQ(hints.min_width, 300);
	EXPECT_EQ(hints.max_height, 200);
	ASSERT_TRUE(XGetWMNormalHints(o.d, w2, &hints, &supplied));
	EXPECT_TRUE(hints.flags & PMinSize);
	EXPECT_FALSE(hints.flags & PMaxSize);
	EXPECT_EQ(hints.min_width, 100);
	EXPECT_EQ(hints.min_height, 80);

	Atom type;
	EXPECT_EQ(o.text(w, "_NET_WM_NAME", &type), "Vireld");
	EXPECT_EQ(type, o.atom("UTF8_STRING"));
	EXPECT_EQ(o.longs(w, "_NET_WM_WINDOW_TYPE"), std::vector<unsigned long>{o.atom("_NET_WM_WINDOW_TYPE_NORMAL")});
	std::vector<unsigned long> actions;
	for (const char* a : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_FULLSCREEN",
			 "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MAXIMIZE_HORZ"})
		actions.push_back(o.atom(a));
	EXPECT_EQ(o.longs(w, "_NET_WM_ALLOWED_ACTIONS"), actions);
	EXPECT_EQ(o.longs(w, "WM_PROTOCOLS"), std::vector<unsigned long>{o.atom("WM_DELETE_WINDOW")});
	EXPECT_EQ(o.text(w, "_NET_STARTUP_ID", &type), "");
	EXPECT_EQ(type, static_cast<Atom>(None)) << "no startup id without DESKTOP_STARTUP_ID";
	EXPECT_EQ(o.text(w2, "_NET_STARTUP_ID", &type), "launch-42") << "stored without its terminating zero";
	EXPECT_EQ(type, o.atom("UTF8_STRING"));

	// Placement does nothing to a full-screen window.
	WIN_ogl_window_set_style(sizable, 2);
	const int rect[4] = {50, 60, 250, 160};
	WIN_ogl_window_set_position(sizable, rect);
	XSync(dpy, False);
	o.geometry(w2, &x, &y, &width, &height);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(width, 320u);
	WIN_ogl_window_set_style(sizable, 1);
	WIN_ogl_window_set_position(sizable, rect);
	XSync(dpy, False);
	o.geometry(w2, &x, &y, &width, &height);
	EXPECT_EQ(x, 50);
	EXPECT_EQ(y, 60);
	EXPECT_EQ(width, 200u);
	EXPECT_EQ(height, 100u);

	WIN_ogl_window_destroy(sizable);
	// The context is current and draws into the window.
	ASSERT_TRUE(WIN_ogl_window_set_current(fixed));
	glViewport(0, 0, 300, 200);
	glClearColor(0, 0.5f, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	WIN_ogl_window_swap(fixed);
	XSync(dpy, False);
	EXPECT_TRUE(qvx::x_pixel(o.d, w, 150, 100).near({0, 128, 0})) << qvx::x_pixel(o.d, w, 150, 100);

	WIN_ogl_window_destroy(fixed);
	EXPECT_TRUE(s_all_windows.empty());
	EXPECT_TRUE(window_map.empty());
}

// The pointer over a hidden-cursor window is invisible; showing it again
// gives the window no cursor of its own, so the root's shows.
TEST(Window, HideAndShowCursor)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	WIN_initialize(0);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 200, 150, 200, 150, 0, nullptr);
	Observer o;
	qvx::Input in(WIN_ogl_window_get_native_handle(w));
	in.move(100, 75);
	auto cursor_pixels = [&] {
		XSync(dpy, False);
		XFixesCursorImage* img = XFixesGetCursorImage(o.d);
		int opaque = 0;
		for (int i = 0; i < img->width * img->height; ++i) opaque += (img->pixels[i] >> 24) != 0;
		XFree(img);
		return opaque;
	};
	int before = cursor_pixels();
	EXPECT_GT(before, 0);
	WIN_hide_cursor();
	EXPECT_EQ(cursor_pixels(), 0);
	WIN_show_cursor();
	EXPECT_EQ(cursor_pixels(), before);
	WIN_hide_cursor();
	WIN_set_cursor_to_arrow();
	EXPECT_EQ(cursor_pixels(), before);
	WIN_ogl_window_destroy(w);
}

// The visual ladder against the server's own visuals: it offers 4 samples
// at most, so a request for 8 settles on level 2.
TEST(Window, AntialiasingLadderOnServer)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	WIN_initialize(3);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 64, 64, 64, 64, 0, nullptr);
	EXPECT_EQ(WIN_ogl_window_get_actual_fsaa(), 2);
	GLint samples = 0;
	glGetIntegerv(GL_SAMPLES, &samples);
	EXPECT_EQ(samples, 4);
	WIN_ogl_window_set_actual_fsaa(0);
	EXPECT_EQ(WIN_ogl_window_get_actual_fsaa(), 0);
	WIN_ogl_window_destroy(w);
}

std::vector<std::pair<int, int>> tried;
int accept_up_to = 4;
XVisualInfo* fake_choose(Display* d, int screen, int* attrs)
{
	tried.push_back({attrs[1], attrs[3]});
	if (attrs[3] > accept_up_to || accept_up_to < 0) return nullptr;
	return glXChooseVisual(d, screen, attrs);
}

TEST(Window, AntialiasingLadder)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	lin_seams.choose_visual = fake_choose;
	const struct {
		int request;
		std::vector<std::pair<int, int>> attempts;
		int level;
	} cases[] = {
		{0, {{0, 0}}, 0},
		{3, {{1, 8}, {1, 4}}, 2},
		{4, {{1, 16}, {1, 8}, {1, 4}}, 2},
		// Above 4 the template's own values come first.
		{6, {{1, 0}}, 6},
	};
	for (const auto& c : cases) {
		tried.clear();
		WIN_initialize(c.request);
		WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 32, 32, 32, 32, 0, nullptr);
		EXPECT_EQ(tried, c.attempts) << c.request;
		EXPECT_EQ(WIN_ogl_window_get_actual_fsaa(), c.level) << c.request;
		WIN_ogl_window_destroy(w);
	}
	lin_seams.choose_visual = nullptr;
}

TEST(Window, NoVisualEndsTheProgram)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	auto r = qvt::run_in_child([] {
		lin_seams.choose_visual = fake_choose;
		accept_up_to = -1;
		tried.clear();
		WIN_initialize(0);
		WIN_ogl_window_create(0, 0, 32, 32, 32, 32, 0, nullptr);
		printf("created\n");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Whoah -- no matter how hard I tried, I failed to get a GLX visual. Something's seriously "
			     "wonky on your machine.\n"),
		std::string::npos)
		<< r.out;
	EXPECT_EQ(r.out.find("created"), std::string::npos);
}

TEST(Window, MissingDisplayEndsTheProgram)
{
	for (const char* name : {":97", ""}) {
		auto r = qvt::run_in_child([name] {
			if (*name)
				setenv("DISPLAY", name, 1);
			else
				unsetenv("DISPLAY");
			WIN_initialize(0);
			printf("opened\n");
		});
		EXPECT_EQ(r.exit_code, 1) << name;
		EXPECT_NE(r.out.find("DISPLAY"), std::string::npos) << r.out;
		EXPECT_EQ(r.out.find("opened"), std::string::npos);
	}
}

extern "C" void __stack_chk_fail(void);

TEST(Window, StackGuardAborts)
{
	auto r = qvt::run_in_child([] { __stack_chk_fail(); });
	EXPECT_EQ(r.signal, SIGABRT);
	EXPECT_EQ(r.out, "Aviarix has encountered internal memory corruption.  Bailing out...\n");
}

// Vertical sync with the GLX strings and functions a driver would offer.
const char* fake_ext = "";
std::string sync_calls;
int sgi_result = 0;
const char* fake_extensions(Display*, int) { return fake_ext; }
int fake_ext_swap(Display*, GLXDrawable, int on)
{
	sync_calls += "EXT" + std::to_string(on);
	return 0;
}
int fake_sgi_swap(int on)
{
	sync_calls += "SGI" + std::to_string(on);
	return sgi_result;
}
void (*fake_proc(const GLubyte* name))()
{
	// Like the real loader: an address for any name.
	std::string n = reinterpret_cast<const char*>(name);
	if (n == "glXSwapIntervalEXT") return reinterpret_cast<void (*)()>(fake_ext_swap);
	return reinterpret_cast<void (*)()>(fake_sgi_swap);
}

TEST(Window, VsyncChoice)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	WIN_initialize(0);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 32, 32, 32, 32, 0, nullptr);

	// The server's own strings name no swap control.
	testing::internal::CaptureStdout();
	WIN_ogl_window_set_vsync(w, 1);
	fflush(stdout);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: could not set vsync"), std::string::npos);

	lin_seams.extensions = fake_extensions;
	lin_seams.get_proc = fake_proc;
	const struct {
		const char* ext;
		int on, sgi;
		const char* calls;
		const char* out;
	} cases[] = {
		{"GLX_ARB_x GLX_EXT_swap_control GLX_SGI_swap_control", 5, 0, "EXT1", ""},
		{"GLX_SGI_swap_control", 0, 0, "SGI0", "WARNING: had to use SGI vsync function.\n"},
		{"GLX_A GLX_SGI_swap_control", 1, 7, "SGI1",
			"WARNING: unable to set v-sync; glXSwapIntervalSGI returned the error 7.\n"},
		{"GLX_EXT_swap_control_tear GLX_SGI_swap_controlled", 1, 0, "",
			"WARNING: could not set vsync - this machine's video drivers do not support the extension "
			"glXSwapIntervalSGI.\n"},
		{"", 1, 0, "",
			"WARNING: could not set vsync - this machine's video drivers do not support the extension "
			"glXSwapIntervalSGI.\n"},
	};
	for (const auto& c : cases) {
		fake_ext = c.ext;
		sgi_result = c.sgi;
		sync_calls.clear();
		testing::internal::CaptureStdout();
		WIN_ogl_window_set_vsync(w, c.on);
		fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.ext;
		EXPECT_EQ(sync_calls, c.calls) << c.ext;
	}
	lin_seams = LIN_glx_seams();
	WIN_ogl_window_destroy(w);
}

TEST(Window, LoaderContext)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	WIN_initialize(0);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 32, 32, 32, 32, 0, nullptr);
	WIN_ogl_context* loader = WIN_ogl_context_create_with_window(w);
	ASSERT_NE(loader, nullptr);
	int attached = -1;
	std::string renderer;
	std::thread t([&] {
		attached = WIN_ogl_context_attach_to_thread(loader);
		if (attached) renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
		glXMakeCurrent(dpy, None, nullptr);
	});
	t.join();
	EXPECT_EQ(attached, 1) << "the server offers SGIX pbuffers";
	EXPECT_FALSE(renderer.empty());

	// A loader that finds the functions but not their extensions gives up.
	lin_seams.extensions = fake_extensions;
	fake_ext = "GLX_SGIX_fbconfig";
	testing::internal::CaptureStdout();
	EXPECT_EQ(WIN_ogl_context_attach_to_thread(loader), 0);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "No pbuffer extension found - using main window.\n");
	lin_seams = LIN_glx_seams();
	glXDestroyContext(dpy, reinterpret_cast<GLXContext>(loader));
	WIN_ogl_window_set_current(w);
	WIN_ogl_window_destroy(w);
}

}  // namespace

namespace {

// A context the server itself refuses, as it refuses one made without the
// driver (which a limit on memory can keep from loading): the refusal is
// an X error that comes after the call.
GLXContext indirect_context(Display* d, XVisualInfo* visual, GLXContext share, Bool)
{
	return glXCreateContext(d, visual, share, False);
}

TEST(Window, ContextTheServerRefusesIsAReasonNotTheEnd)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	auto r = qvt::run_in_child([] {
		WIN_initialize(0);
		lin_seams.create_context = indirect_context;
		WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 32, 32, 32, 32, 0, nullptr);
		printf("window %s: %s\n", w ? "made" : "none", WIN_last_failure());
		// The layer goes on: the next window, with a context of the driver's.
		lin_seams.create_context = nullptr;
		w = WIN_ogl_window_create(0, 0, 32, 32, 32, 32, 0, nullptr);
		printf("then %s, failure \"%s\", windows %zu\n", w ? "made" : "none", WIN_last_failure(), s_all_windows.size());
		WIN_ogl_window_destroy(w);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("window none: glXCreateContext failed: X error BadValue"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("then made, failure \"\", windows 1\n"), std::string::npos) << r.out;
}

// The frame check, with a read-back that shows what the buffer holds or
// (standing in for a driver that no longer draws) never what was drawn.
bool stale_reads = false;
void checked_read(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out)
{
	if (!stale_reads) glReadPixels(x, y, w, h, format, type, out);
}
std::vector<std::string> losses;
void record_loss(const char* reason) { losses.push_back(reason); }

TEST(Window, FramesThatNoLongerReachTheBufferLoseTheWindow)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	WIN_initialize(0);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 64, 48, 64, 48, 0, nullptr);
	ASSERT_NE(w, nullptr);
	WIN_set_frame_lost_handler(record_loss);
	lin_seams.read_pixels = checked_read;
	Observer o;
	Window xw = WIN_ogl_window_get_native_handle(w);
	glViewport(0, 0, 64, 48);
	// As many swaps as make one checked frame.
	auto frame = [&](float green) {
		for (int i = 0; i < WIN_SWAPS_PER_FRAME_CHECK; ++i) {
			glClearColor(0, green, 0, 1);
			glClear(GL_COLOR_BUFFER_BIT);
			WIN_ogl_window_swap(w);
		}
		XSync(dpy, False);
	};
	auto turn = [] {
		XSync(dpy, False);
		WIN_event_loop(0);
	};

	// Frames that arrive are shown as drawn: the checked pixel is put back.
	for (int i = 0; i < 10; ++i) frame(0.5f);
	EXPECT_TRUE(losses.empty());
	EXPECT_TRUE(qvx::x_pixel(o.d, xw, 0, 0).near({0, 128, 0})) << qvx::x_pixel(o.d, xw, 0, 0);

	// A miss now and then is no loss; three in a row are, told once.
	stale_reads = true;
	frame(0.5f);
	frame(0.5f);
	stale_reads = false;
	frame(0.5f);
	stale_reads = true;
	frame(0.5f);
	frame(0.5f);
	EXPECT_TRUE(losses.empty());

	// Nor do misses count while the window is not all in view (unmapped, or
	// partly under another): the buffer of a hidden pixel need not be ours.
	// They count again once it shows.
	Window cover = 0;
	const struct {
		const char* name;
		std::function<void()> hide, show;
	} hidings[] = {
		{"unmapped", [&] { XUnmapWindow(dpy, xw); }, [&] { XMapWindow(dpy, xw); }},
		{"covered",
			[&] {
				cover = XCreateSimpleWindow(o.d, DefaultRootWindow(o.d), 10, 10, 20, 20, 0, 0, 0);
				XMapRaised(o.d, cover);
				XSync(o.d, False);
			},
			[&] {
				XDestroyWindow(o.d, cover);
				XSync(o.d, False);
			}},
	};
	auto in_view = [&] { return w->mapped && w->visibility == VisibilityUnobscured; };
	for (const auto& h : hidings) {
		h.hide();
		ASSERT_TRUE(qvt::wait_until([&] {
			turn();
			return !in_view();
		})) << h.name;
		for (int i = 0; i < 5; ++i) frame(0.5f);
		EXPECT_TRUE(losses.empty()) << h.name;
		h.show();
		ASSERT_TRUE(qvt::wait_until([&] {
			turn();
			return in_view();
		})) << h.name;
	}
	frame(0.5f);
	frame(0.5f);
	EXPECT_TRUE(losses.empty());
	frame(0.5f);
	ASSERT_EQ(losses.size(), 1u);
	EXPECT_EQ(losses[0], "3 frames checked in a row did not reach the window's buffer");
	frame(0.5f);
	frame(0.5f);
	frame(0.5f);
	EXPECT_EQ(losses.size(), 1u);

	lin_seams = LIN_glx_seams();
	WIN_set_frame_lost_handler(nullptr);
	WIN_ogl_window_destroy(w);
}

}  // namespace
