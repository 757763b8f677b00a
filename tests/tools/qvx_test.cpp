// qv-test: gfx
#include <GL/gl.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "testsupport/qvx.h"

namespace {

// The fixture's own round trip: a window cleared to a colour reads back as
// that colour from the back buffer and, after the swap, from the server.
TEST(Qvx, ClearReadsBack)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	qvx::GlWindow win(64, 48);
	ASSERT_TRUE(win.ok());
	glClearColor(0.2f, 0.4f, 0.8f, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	// A different corner square proves y counts up from the bottom.
	glEnable(GL_SCISSOR_TEST);
	glScissor(0, 0, 8, 8);
	glClearColor(1, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	glDisable(GL_SCISSOR_TEST);
	const qvx::Rgb blue{51, 102, 204}, red{255, 0, 0};
	EXPECT_TRUE(qvx::gl_pixel(32, 24).near(blue)) << qvx::gl_pixel(32, 24);
	EXPECT_TRUE(qvx::gl_pixel(2, 2).near(red)) << qvx::gl_pixel(2, 2);
	EXPECT_EQ(qvx::count_near(qvx::gl_colours(0, 0, 16, 16), red), 64);
	win.swap();
	EXPECT_TRUE(qvx::x_pixel(win.dpy(), win.win(), 32, 24).near(blue));
	EXPECT_TRUE(qvx::x_pixel(win.dpy(), win.win(), 7, 7).near(red));
	EXPECT_TRUE(qvx::x_pixel(win.dpy(), win.win(), 8, 40).near(blue));
	auto counts = qvx::x_colours(win.dpy(), win.win(), 0, 0, 64, 48);
	EXPECT_EQ(qvx::count_near(counts, red), 64);
	EXPECT_EQ(qvx::count_near(counts, blue), 64 * 48 - 64);
}

// XTEST input arrives on the window's own connection, in window pixels, y up.
TEST(Qvx, InputReachesWindow)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	qvx::GlWindow win(100, 80, 10, 20);
	ASSERT_TRUE(win.ok());
	XSelectInput(win.dpy(), win.win(), ButtonPressMask | PointerMotionMask | KeyPressMask);
	XSync(win.dpy(), False);
	qvx::Input in(win.win());
	ASSERT_TRUE(in.ok());
	in.move(30, 70);
	in.click(2);
	in.key('A', 0);  // needs Shift on its own
	std::vector<XEvent> seen;
	auto read = [&] {
		while (XPending(win.dpy())) {
			XEvent e;
			XNextEvent(win.dpy(), &e);
			seen.push_back(e);
		}
	};
	auto has = [&](int type) {
		for (auto& e : seen)
			if (e.type == type) return true;
		return false;
	};
	ASSERT_TRUE(qvx::pump(read, [&] { return has(ButtonPress) && has(KeyPress); }));
	for (auto& e : seen) {
		if (e.type == ButtonPress) {
			EXPECT_EQ(e.xbutton.button, 2u);
			EXPECT_EQ(e.xbutton.x, 30);
			EXPECT_EQ(e.xbutton.y, 80 - 1 - 70);
		}
		if (e.type == KeyPress && XLookupKeysym(&e.xkey, 0) != XK_Shift_L) {
			EXPECT_TRUE(e.xkey.state & ShiftMask);
			EXPECT_EQ(XLookupKeysym(&e.xkey, 1), 'A');
		}
	}
	// A keysym no key carries is bound to a spare keycode for the press.
	seen.clear();
	in.key(0x1000416);  // Cyrillic Zhe
	ASSERT_TRUE(qvx::pump(read, [&] { return has(KeyPress); }));
}

// Without a server of its own nothing opens a display.
TEST(Qvx, NoDisplayNoWindow)
{
	const char* old = getenv("DISPLAY");
	std::string keep = old ? old : "";
	setenv("DISPLAY", ":9999", 1);
	qvx::GlWindow win(10, 10);
	EXPECT_FALSE(win.ok());
	if (old)
		setenv("DISPLAY", keep.c_str(), 1);
	else
		unsetenv("DISPLAY");
}

}  // namespace
