// qv-test: gfx qv_objects qv_LIN qv_OGL qv_GenC qv_UTL qv_Thread qv_Files
// One test per process only: the window layer opens its display connection
// once per process, and each test starts an X server of its own. CTest runs
// them so; the program run whole is not expected to pass.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/LIN/LIN_x11.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// Runs the console window and the screenshot code against a virtual X server and checks what
// really reached the screen or the disk. A test starts the server, resets the shared window state,
// sets the remembered size and initializes the window layer before it makes console 0, since the
// console takes its size from that state. Results are read back through a second X connection,
// from the shared state or from the PNG file. The console is destroyed while its server is still
// running.
void parse(std::vector<const char*> args)
{
	// The program name takes the first place, so an option stands where a real command line would
	// have it.
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
}

// The screen, the remembered window size and an optional command line option go in. The expected
// position, from the top left of the screen, the expected size and whether the fallback is logged
// come out.
struct placement {
	int screen_w, screen_h;
	int win_w, win_h;
	const char* option;
	int x, y, w, h;
	bool logged;
};

// Where console 0 goes: one screen per test program run, as ctest runs them.
void check_placement(const placement& c)
{
	qvx::Xvfb server(c.screen_w, c.screen_h);
	ASSERT_TRUE(server.ok());
	qvt::TempDir dir;
	// The log must be open before the console is made, which is when the fallback line is written,
	// and closed before it is read back.
	xer.open(dir / "log.txt");
	parse(c.option ? std::vector<const char*>{c.option} : std::vector<const char*>{});
	wins = wins_class();
	wins.win_w = c.win_w;
	wins.win_h = c.win_h;
	WIN_initialize(0);
	ASSERT_EQ(cons.cons_make(0), 1);
	Window w = WIN_ogl_window_get_native_handle(cons.windows[0]);
	// A separate connection asks the server itself, so the answers do not depend on what the
	// window layer believes.
	Display* o = XOpenDisplay(nullptr);
	Window root, child;
	int x, y;
	unsigned width, height, border, depth;
	XGetGeometry(o, w, &root, &x, &y, &width, &height, &border, &depth);
	// XGetGeometry gives a position relative to the parent window, so it is replaced here by one
	// relative to the root.
	XTranslateCoordinates(o, w, root, 0, 0, &x, &y, &child);
	EXPECT_EQ(x, c.x);
	EXPECT_EQ(y, c.y);
	EXPECT_EQ(static_cast<int>(width), c.w);
	EXPECT_EQ(static_cast<int>(height), c.h);
	EXPECT_EQ(wins.gl_w, c.w);
	EXPECT_EQ(wins.gl_h, c.h);
	XSizeHints hints;
	long supplied;
	ASSERT_TRUE(XGetWMNormalHints(o, w, &hints, &supplied));
	// Equal minimum and maximum sizes tell a window manager that the user may not resize the
	// window.
	EXPECT_EQ(hints.min_width, c.w);
	EXPECT_EQ(hints.max_width, c.w);
	EXPECT_EQ(hints.max_height, c.h);
	XCloseDisplay(o);
	xer.close();
	std::string log = qvt::read_file(dir / "log.txt");
	std::string line = "The window was last: " + std::to_string(c.win_w) + "," + std::to_string(c.win_h) +
		" and my monitor is " + std::to_string(c.screen_w) + "," + std::to_string(c.screen_h) +
		".  Setting window to 1024x768 it fits on screen.\n";
	// The whole log is compared, so an extra message also fails a case that expects the line.
	EXPECT_EQ(log == line, c.logged) << log;
	cons.cons_nuke(0);
	EXPECT_EQ(cons.windows[0], nullptr);
}

// Centred means (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
TEST(ConsPlacement, Centred) { check_placement({1920, 1080, 800, 600, nullptr, 560, 240, 800, 600, false}); }
// A width of 2000 exceeds 1920, so both dimensions fall back although the height of 1000 would
// fit. The fallback is not centred, which would give x = 448.
TEST(ConsPlacement, TooLargeFallsBack) { check_placement({1920, 1080, 2000, 1000, nullptr, 0, 40, 1024, 768, true}); }
TEST(ConsPlacement, SmallScreen) { check_placement({640, 480, 800, 600, nullptr, 0, 0, 1024, 768, true}); }
TEST(ConsPlacement, OffsetsIgnoredOnAKnownMonitor)
{
	check_placement({1920, 1080, 800, 600, "--monitor_offset_x=100", 560, 240, 800, 600, false});
}

// The server is a member, so it is up before SetUp and outlives the console that TearDown
// destroys.
struct Console : ::testing::Test {
	qvx::Xvfb server{1024, 768};
	void SetUp() override
	{
		ASSERT_TRUE(server.ok());
		parse({});
		wins = wins_class();
		wins.win_w = 400;
		wins.win_h = 300;
		WIN_initialize(0);
		ASSERT_EQ(cons.cons_make(0), 1);
		OGL_pix_specs(0);
		wins.start_win(0);
	}
	void TearDown() override { cons.cons_nuke(0); }
	Window xid() { return WIN_ogl_window_get_native_handle(cons.windows[0]); }
};

TEST_F(Console, LiveResize)
{
	mbar.mbar_nuke_menus(1);
	// The box keeps its distance from the top edge: the height goes from 300 to 250, so its top
	// goes from 600 to 550.
	mbar.menus[0].rect = {10, 580, 60, 600};  // a title box at the top edge
	Display* o = XOpenDisplay(nullptr);
	XResizeWindow(o, xid(), 500, 250);
	// Makes sure the server has the resize request before the loop starts waiting for its event.
	XSync(o, False);
	ASSERT_TRUE(qvx::pump([] { WIN_event_loop(0); }, [] { return wins.gl_w == 500; }));
	EXPECT_EQ(wins.gl_h, 250);
	EXPECT_EQ(wins.win_w, 500) << "windowed: the size is remembered";
	EXPECT_FLOAT_EQ(wins.bounds[2], 500);
	EXPECT_FLOAT_EQ(wins.dlg_w, 500) << "the current window restarted";
	EXPECT_EQ(mbar.menus[0].rect.t, 550) << "the menu bar moved with the top edge";
	// The projection follows: a quad over the right half lands there (in
	// the frame after the resize, when the driver has taken the new size).
	OGL_sbuff();
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	// Culling left on by earlier drawing could drop the rectangle.
	glDisable(GL_CULL_FACE);
	glColor3f(1, 1, 0);
	glRectf(250, 0, 500, 250);
	OGL_sbuff();
	// The swap went out on the window layer's connection. It has to be processed before the other
	// connection reads pixels.
	XSync(dpy, False);
	// X counts rows from the top and GL from the bottom. Column 490 is inside the rectangle, which
	// starts at 250, and column 240 is outside.
	EXPECT_TRUE(qvx::x_pixel(o, xid(), 490, 240).near({255, 255, 0})) << qvx::x_pixel(o, xid(), 490, 240);
	EXPECT_TRUE(qvx::x_pixel(o, xid(), 240, 10).near({0, 0, 0}));
	XCloseDisplay(o);
	MACIBM_live_resize(0, 100);
	EXPECT_EQ(wins.gl_w, 500) << "a zero size is ignored";
}

// With no window manager, a client that takes the root's redirect sees the
// full-screen requests as a manager would.
TEST_F(Console, FullScreenRequestsReachTheManager)
{
	Display* wm = XOpenDisplay(nullptr);
	XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask | SubstructureNotifyMask);
	// The selection must be in force before the first request is sent, or that message would not
	// be delivered here.
	XSync(wm, False);
	Atom state = XInternAtom(wm, "_NET_WM_STATE", False);
	Atom full = XInternAtom(wm, "_NET_WM_STATE_FULLSCREEN", False);
	// Skips client messages of other types or for other windows, and returns false if none arrives
	// while pumping.
	auto next_request = [&](long* action) {
		XEvent ev;
		for (;;) {
			bool got = qvx::pump([] { WIN_event_loop(0); }, [&] { return XCheckTypedEvent(wm, ClientMessage, &ev); });
			if (!got) return false;
			if (ev.xclient.message_type == state && ev.xclient.window == xid()) break;
		}
		EXPECT_EQ(static_cast<Atom>(ev.xclient.data.l[1]), full);
		*action = ev.xclient.data.l[0];
		return true;
	};
	MACIBM_go_full_screen(1);
	EXPECT_EQ(wins.full_screen, 1);
	long action = -1;
	ASSERT_TRUE(next_request(&action));
	// In a _NET_WM_STATE message, action 1 adds the state and 0 removes it.
	EXPECT_EQ(action, 1);
	MACIBM_go_full_screen(0);
	EXPECT_EQ(wins.full_screen, 0);
	ASSERT_TRUE(next_request(&action));
	EXPECT_EQ(action, 0);
	XCloseDisplay(wm);
}

TEST_F(Console, ModesAndLoader)
{
	MACIBM_find_monitor_modes();
	ASSERT_FALSE(g_res_vec.empty());
	EXPECT_EQ(g_res_vec[0].label, "Default Monitor Settings");
	EXPECT_EQ(g_res_vec[0].width, 0);
	for (const auto& m : g_res_vec) EXPECT_TRUE(m.width == 0 || m.width >= 1024) << m.label;
	EXPECT_EQ(MACIBM_set_monitor_res(1024, 768, 32, 60), 1);
	int w = 0, h = 0, bpp = 0, hz = -5;
	MACIBM_get_res_now(w, h, bpp, hz);
	EXPECT_EQ(w, 1024);
	EXPECT_EQ(h, 768);
	EXPECT_EQ(bpp, 24);
	EXPECT_EQ(hz, -5) << "the rate is never written";

	// Two consoles and back: the second only once.
	cons.num_cons(2);
	// An argument of -1 only asks for the count.
	EXPECT_EQ(cons.num_cons(-1), 2);
	WIN_ogl_window* second = cons.windows[1];
	ASSERT_NE(second, nullptr);
	cons.num_cons(2);
	// The same pointer shows that repeating the request did not make the window anew.
	EXPECT_EQ(cons.windows[1], second);
	cons.num_cons(1);
	EXPECT_EQ(cons.windows[1], nullptr);
	EXPECT_EQ(cons.num_cons(-1), 1);
}

// ---- capture ----

struct png_image_rgb {
	int w = 0, h = 0;
	std::vector<unsigned char> rgb;  // top row first
	qvx::Rgb at(int x, int y_from_top) const
	{
		// Rows are packed without padding, three bytes a pixel: at width 201, pixel (200, 0)
		// starts at byte 600.
		size_t i = (static_cast<size_t>(y_from_top) * w + x) * 3;
		return {rgb[i], rgb[i + 1], rgb[i + 2]};
	}
};

// A failed read gives an image of width 0, which the size checks in the callers catch.
png_image_rgb read_png(const std::string& path)
{
	png_image_rgb img;
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
	EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "an RGB file";
	// After the header is read this field describes the file. Setting it chooses the layout of the
	// output, and PNG_IMAGE_SIZE below depends on it.
	image.format = PNG_FORMAT_RGB;
	img.w = static_cast<int>(image.width);
	img.h = static_cast<int>(image.height);
	img.rgb.resize(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) return png_image_rgb();
	return img;
}

// A clear limited by the scissor box hits exact window pixels, counted from the bottom left,
// whatever the projection is.
void fill(int x, int y, int w, int h, float r, float g, float b)
{
	glEnable(GL_SCISSOR_TEST);
	glScissor(x, y, w, h);
	glClearColor(r, g, b, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	glDisable(GL_SCISSOR_TEST);
}

// Screenshots go to the current folder, so the test works in a temporary one and leaves it before
// it is removed.
struct Capture : ::testing::Test {
	qvt::TempDir dir;
	char old[4096] = {};
	void SetUp() override
	{
		ASSERT_TRUE(getcwd(old, sizeof(old)));
		ASSERT_EQ(chdir(dir.path().c_str()), 0);
	}
	void TearDown() override { EXPECT_EQ(chdir(old), 0); }
};

TEST_F(Capture, RoundTrip)
{
	qvx::Xvfb server(640, 480);
	ASSERT_TRUE(server.ok());
	wins = wins_class();
	wins.win_w = 201;  // an odd width: rows of 603 bytes, not a multiple of 4
	wins.win_h = 100;
	WIN_initialize(0);
	ASSERT_EQ(cons.cons_make(0), 1);
	// With this alignment GL pads a row of 603 bytes to 604, which would slant the picture if the
	// capture relied on the current setting.
	glPixelStorei(GL_PACK_ALIGNMENT, 4);  // whatever the state was left at
	fill(0, 0, 201, 100, 0, 0, 1);
	fill(0, 0, 100, 100, 1, 0, 0);
	fill(0, 0, 10, 10, 0, 1, 0);  // bottom left
	qtim.snap_req = 1;
	qtim.mov_per_frame();
	EXPECT_EQ(qtim.snap_req, 0);
	png_image_rgb img = read_png(dir / "Vireld_1.png");
	ASSERT_EQ(img.w, 201);
	ASSERT_EQ(img.h, 100);
	EXPECT_EQ(img.at(0, 0), (qvx::Rgb{255, 0, 0}));
	EXPECT_EQ(img.at(200, 0), (qvx::Rgb{0, 0, 255}));
	// Row 95 from the top is row 4 from the bottom, inside the green square of 10. Row 85 is row
	// 14, above it.
	EXPECT_EQ(img.at(5, 95), (qvx::Rgb{0, 255, 0})) << "the bottom row is the file's last";
	EXPECT_EQ(img.at(5, 85), (qvx::Rgb{255, 0, 0}));
	// The swap that followed shows the same picture.
	XSync(dpy, False);
	Display* o = XOpenDisplay(nullptr);
	Window w = WIN_ogl_window_get_native_handle(cons.windows[0]);
	EXPECT_TRUE(qvx::x_pixel(o, w, 5, 5).near({0, 255, 0}));
	EXPECT_TRUE(qvx::x_pixel(o, w, 150, 50).near({0, 0, 255}));
	qvx::save_png(o, w, dir / "window.png");
	if (const char* keep = getenv("QV_KEEP_SCREENSHOTS"))
		qvt::write_file(std::string(keep) + "/capture_window.png", qvt::read_file(dir / "window.png"));
	XCloseDisplay(o);

	// The next capture takes the next number.
	qtim.snap_req = 1;
	qtim.mov_per_frame();
	EXPECT_TRUE(qvt::exists(dir / "Vireld_2.png"));
	cons.cons_nuke(0);
}

// A window wider than 4096 pixels: its central 4096 columns.
TEST_F(Capture, WideWindowCentre)
{
	qvx::Xvfb server(5120, 200);
	ASSERT_TRUE(server.ok());
	wins = wins_class();
	wins.win_w = 5000;
	wins.win_h = 30;
	WIN_initialize(0);
	ASSERT_EQ(cons.cons_make(0), 1);
	fill(0, 0, 5000, 30, 1, 0, 0);
	// The margin is (5000 - 4096) / 2 = 452, so the last captured column is 452 + 4095 = 4547. The
	// single white and green columns at the two ends reveal a shift by one pixel.
	fill(452, 0, 4096, 30, 0, 0, 1);
	fill(452, 0, 1, 30, 1, 1, 1);
	fill(4547, 0, 1, 30, 0, 1, 0);
	take_screenshot();
	png_image_rgb img = read_png(dir / "Vireld_1.png");
	ASSERT_EQ(img.w, 4096);
	ASSERT_EQ(img.h, 30);
	EXPECT_EQ(img.at(0, 15), (qvx::Rgb{255, 255, 255}));
	EXPECT_EQ(img.at(1, 15), (qvx::Rgb{0, 0, 255}));
	EXPECT_EQ(img.at(4094, 15), (qvx::Rgb{0, 0, 255}));
	EXPECT_EQ(img.at(4095, 15), (qvx::Rgb{0, 255, 0}));
	int red = 0;
	// White has full green as well, so this counts only the red margin, none of which may be
	// captured.
	for (size_t i = 0; i < img.rgb.size(); i += 3) red += img.rgb[i] == 255 && img.rgb[i + 1] == 0;
	EXPECT_EQ(red, 0);
	cons.cons_nuke(0);
}

}  // namespace
