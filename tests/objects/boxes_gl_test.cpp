// qv-test: ui qv_objects qv_OGL qv_LIN
// Window frames, close boxes, the vertical slider and the question box in a
// real GL context under Xvfb. A test sheet in slot 1021 paints each piece
// they cut in a flat colour of its own, so a read-back pixel tells which
// piece was drawn there.
#include <GL/gl.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/objects/tman.h"
#include "objects/ui_turns.h"
#include "testsupport/qvx.h"

namespace {

using qvx::Rgb;
using uit::Turns;

const Rgb red{255, 0, 0}, green{0, 255, 0}, yellow{255, 255, 0}, magenta{255, 0, 255}, navy{0, 0, 128},
	teal{0, 128, 128}, light{200, 200, 200}, dark{60, 60, 60}, backdrop{38, 38, 51};

struct SheetRect {
	int s0, t0, s1, t1;
	Rgb c;
};
const SheetRect sheet_rects[] = {
	{1, 358, 101, 458, navy},        // window frame (box 14)
	{203, 358, 303, 458, teal},      // inner panel (box 16)
	{304, 486, 356, 512, red},       // push button body
	{304, 459, 356, 485, green},     // pressed push button
	{120, 178, 138, 196, yellow},    // close box
	{120, 197, 138, 215, magenta},   // pressed close box
	{83, 216, 101, 288, light},      // slider arrows and knob
	{102, 248, 122, 288, dark},      // slider track
};

std::vector<unsigned char> sheet_pixels()
{
	std::vector<unsigned char> px(512 * 512 * 4, 0);
	for (const SheetRect& r : sheet_rects)
		for (int t = r.t0; t < r.t1; ++t)
			for (int s = r.s0; s < r.s1; ++s) {
				unsigned char* p = &px[(t * 512 + s) * 4];
				p[0] = r.c.r;
				p[1] = r.c.g;
				p[2] = r.c.b;
				p[3] = 255;
			}
	return px;
}

// Puts the sheet into slot 1021 through whichever texture manager is
// linked (see controls_gl_test).
template <class T>
void put_sheet(T& tm)
{
	std::vector<unsigned char> px = sheet_pixels();
	if constexpr (requires { tm.set_gl_name(0, 0u); }) {
		unsigned tex = 0;
		glGenTextures(1, &tex);
		glBindTexture(GL_TEXTURE_2D, tex);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
		tm.set_gl_name(1021, tex);
	} else {
		scratch_array = scratch_block();
		glExt.init_extensions();
		tm.TEX_init();
		const int rgba_nearest_full = 0x2 | 0x40 | 0x200000;
		unsigned char* owned = static_cast<unsigned char*>(malloc(px.size()));
		std::copy(px.begin(), px.end(), owned);
		tm.unload_texture(1021);
		ASSERT_EQ(tm.load_texture_mem_idx(1021, rgba_nearest_full, owned, 512, 512, "test sheet"), 1021);
	}
}

// Palette and a projection in window pixels (the drawing calls add the
// dialog's offset themselves).
void prepare_gl(int w, int h)
{
	OGL_state_forget();
	OGL_nrml_colors();
	glViewport(0, 0, w, h);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, w, 0, h, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	put_sheet(tman);
	colr.col_assign(61, 1, 1, 1);  // the sheet's own colours
	colr.col_assign(43, 0.15f, 0.15f, 0.2f);
	colr.col_assign(52, 1, 1, 1);
	colr.flash = 1;
}

Rgb at(int x, int y) { return qvx::gl_pixel(x, y); }

// A box with a window to draw in: BTN_fillwin closes nothing then.
struct WithWindow {
	int saved = ogl_inited;
	WithWindow() { ogl_inited = 1; }
	~WithWindow() { ogl_inited = saved; }
};

class BoxesGl : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(server.ok());
		ASSERT_TRUE(win.ok());
		prepare_gl(800, 600);
	}
	void frame(const std::function<void()>& draw)
	{
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		u.frame(draw);
		glFinish();
	}
	// Starts a window at the origin of the GL window.
	void start(int id)
	{
		wins.start_win(id);
		wins.dlg_x = wins.dlg_y = 0;
	}

	qvx::Xvfb server{1024, 768};
	qvx::GlWindow win{800, 600};
	Turns u{800, 600};
	WithWindow gl;
};

TEST_F(BoxesGl, CloseBoxesInThePrefsWindowNotInTheQuestionBox)
{
	auto draw = [] { BTN_fillwin(1, 24); };
	start(998);  // 700 x 380
	frame(draw);
	EXPECT_EQ(at(16, 370), yellow);
	EXPECT_EQ(at(684, 370), yellow);
	EXPECT_EQ(at(40, 370), navy);  // the frame between them
	EXPECT_EQ(at(350, 200), navy);
	start(994);  // 420 x 260
	frame(draw);
	EXPECT_EQ(at(16, 250), navy);
	EXPECT_EQ(at(404, 250), navy);
	EXPECT_EQ(qvx::count_near(qvx::gl_colours(0, 0, 420, 260), yellow), 0);
	// The pressed look, as the shell draws it while the left box is held.
	start(998);
	frame([] { BTN_zap_boxes(1); });
	EXPECT_EQ(at(16, 370), magenta);
	EXPECT_EQ(at(684, 370), magenta);
}

TEST_F(BoxesGl, VertSliderKnobAtBothEnds)
{
	start(0);
	int v = 0;
	auto draw = [&] { BTN_vert_slider(0, 100, 50, 250, 0, 100, &v); };
	frame(draw);
	// Value 0 puts the knob at the top (y2 - 10), the track shows below it.
	EXPECT_EQ(at(100, 240), light);
	EXPECT_EQ(at(100, 150), dark);
	EXPECT_EQ(at(100, 62), dark);
	v = 100;
	frame(draw);
	EXPECT_EQ(at(100, 59), light);  // y1 + 9
	EXPECT_EQ(at(100, 150), dark);
	EXPECT_EQ(at(100, 238), dark);
}

// The question box in a window of the window layer, its turns run by the
// real frame procedures. A script gives the input between turns, either
// straight into the frame's input state or as real clicks and keys (XTEST)
// that reach it through the window layer. Each step waits for the last
// one's events and then three turns: a press seen in one turn is taken by
// the next frame and shown held by the one after.
struct Script {
	std::vector<std::function<void()>> steps;
	size_t next = 0;
	int wait = 0, seen = 0, turns = 0;
};
Script* script = nullptr;
WIN_ogl_window* window = nullptr;
qvx::Input* xtest = nullptr;  // null: input straight into the frame's state
int events = 0;               // presses, releases and keys the window layer passed on

void script_turn()
{
	Script& s = *script;
	WIN_event_loop(0);
	if (++s.turns > 5000) {  // never stuck: something else takes the screen
		ADD_FAILURE() << "step " << s.next << " waits for events: " << events << " of " << s.seen;
		wins.start_win(0);
		return;
	}
	if (events < s.seen) return;
	if (++s.wait < 3) return;
	s.wait = 0;
	if (s.next < s.steps.size())
		s.steps[s.next++]();
	else
		wins.start_win(0);  // another window made current
}

int ask(std::vector<std::function<void()>> steps)
{
	Script s;
	s.steps = std::move(steps);
	s.seen = events;
	script = &s;
	BTN_modal_turn_hook = script_turn;
	int r = msg_alert("Keep the old version?", "Keep", "Leave it where it is", "Replace", "Install the new one");
	BTN_modal_turn_hook = nullptr;
	script = nullptr;
	EXPECT_EQ(wins.cur_win, 0);
	return r;
}

// Dialog points of the 420 x 260 box centred in 800 x 600.
const int dx = 190, dy = 170;
void button(int x, int y, bool down)
{
	if (!xtest) {
		if (down)
			Turns::down_at(x, y);
		else
			Turns::up_at(x, y);
		return;
	}
	xtest->move(dx + x, dy + y);
	xtest->button(1, down);
	script->seen = events + 1;
}
void press(int x, int y) { button(x, y, true); }
void release(int x, int y) { button(x, y, false); }
void move(int x, int y)
{
	if (xtest)
		xtest->move(dx + x, dy + y);
	else
		mnw.mouse_x = x, mnw.mouse_y = y;
}
void key(int ch)
{
	if (!xtest) {
		keys.handle_key(ch, ch, 8);
		keys.handle_key(ch, ch, 16);
		return;
	}
	xtest->key(ch == 13 ? XK_Return : XK_Escape);
	script->seen = events + 2;
}
void still_up() { EXPECT_EQ(wins.cur_win, 994); }

TEST(QuestionBoxGl, ButtonsKeysCornersAndOtherWindows)
{
	qvx::Xvfb server(1024, 768);
	ASSERT_TRUE(server.ok());
	WithWindow gl;
	WIN_initialize(0);
	window = WIN_ogl_window_create(0, 0, 800, 600, 100, 100, 0, nullptr);
	ASSERT_NE(window, nullptr);
	WIN_ogl_window_set_current(window);
	// The window layer's part: positions into the current dialog's units,
	// presses through the menus, keys to the key handler.
	WIN_ogl_window_delegate d{};
	d.mouse_down = [](void*, int x, int y, int) {
		Turns::down_at(x - wins.dlg_x, (wins.gl_h - y) - wins.dlg_y);
		++events;
		return 0;
	};
	d.mouse_up = [](void*, int x, int y, int) {
		Turns::up_at(x - wins.dlg_x, (wins.gl_h - y) - wins.dlg_y);
		++events;
		return 0;
	};
	d.mouse_move = [](void*, int x, int y) {
		mnw.mouse_x = x - wins.dlg_x;
		mnw.mouse_y = (wins.gl_h - y) - wins.dlg_y;
		return 0;
	};
	d.key_press_down = [](void*, int ch, int vkey, int flags) {
		keys.handle_key(ch, vkey, flags);
		++events;
		return 0;
	};
	d.key_press_up = d.key_press_down;
	WIN_ogl_window_set_delegate(window, &d);
	Turns u(800, 600);
	wins.gl_w = 800;
	wins.gl_h = 600;
	prepare_gl(800, 600);

	// The box, its panel and both buttons, as drawn; then a click on the
	// first button answers 1 and a look at it while held.
	auto shows_box = [] {
		EXPECT_EQ(wins.dlg_x, dx);
		EXPECT_EQ(wins.dlg_y, dy);
		EXPECT_EQ(at(dx - 5, dy + 130), navy);   // the frame's left edge
		EXPECT_EQ(at(dx + 5, dy + 250), navy);   // no close box in the corner
		EXPECT_EQ(at(dx + 210, dy + 200), teal); // the panel
		EXPECT_EQ(at(dx + 50, dy + 127), red);   // first button
		EXPECT_EQ(at(dx + 50, dy + 103), red);   // second button
		// The question's text on the panel, nothing just below it.
		EXPECT_LT(qvx::count_near(qvx::gl_colours(dx + 110, dy + 165, 200, 20), teal), 4000 - 100);
		EXPECT_EQ(qvx::count_near(qvx::gl_colours(dx + 110, dy + 145, 200, 15), teal), 3000);
		EXPECT_TRUE(at(dx - 15, dy + 130).near(backdrop, 3)) << at(dx - 15, dy + 130);
		std::string png = std::string(QV_BINARY_DIR) + "/question_screenshot.png";
		WIN_ogl_window_swap(window);
		Display* x = XOpenDisplay(nullptr);
		EXPECT_TRUE(qvx::save_png(x, WIN_ogl_window_get_native_handle(window), png));
		XCloseDisplay(x);
	};
	auto first_held = [] {
		EXPECT_EQ(at(dx + 50, dy + 127), green);
		EXPECT_EQ(at(dx + 50, dy + 103), red);
	};
	Window native = WIN_ogl_window_get_native_handle(window);
	qvx::Input in(native);
	ASSERT_TRUE(in.ok());
	// Clicks reach a window only once the server shows it.
	ASSERT_TRUE(qvx::pump([] { WIN_event_loop(0); }, [&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(in.dpy(), native, &a) && a.map_state == IsViewable;
	}));
	for (qvx::Input* route : {static_cast<qvx::Input*>(nullptr), &in}) {
		SCOPED_TRACE(route ? "clicks and keys through the window layer" : "straight into the frame's input");
		xtest = route;
		EXPECT_EQ(ask({shows_box, [] { press(96, 127); }, first_held, [] { release(96, 127); }}), 1);
		EXPECT_EQ(ask({[] { press(96, 103); }, [] { release(96, 103); }}), 0);
		// Return, Escape and clicks in both top corners (where a closable
		// window has its close boxes) do nothing.
		EXPECT_EQ(ask({[] { key(13); }, still_up, [] { key(27); }, still_up, [] { press(16, 250); },
					  [] { release(16, 250); }, still_up, [] { press(404, 250); }, [] { release(404, 250); }, still_up}),
			3);
		// Pressed on one button and released on the other: neither answers;
		// the second shows no pressed look while the first is held.
		EXPECT_EQ(ask({[] { press(96, 127); }, [] { move(96, 103); }, [] {
						   EXPECT_EQ(at(dx + 50, dy + 103), red);
					   },
					  [] { release(96, 103); }, still_up, [] {
						  EXPECT_EQ(at(dx + 50, dy + 127), red);
						  EXPECT_EQ(at(dx + 50, dy + 103), red);
					  }}),
			3);
	}
	xtest = nullptr;
	WIN_ogl_window_destroy(window);
	window = nullptr;
}

}  // namespace
