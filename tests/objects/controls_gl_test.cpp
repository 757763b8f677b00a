// qv-test: ui qv_objects qv_OGL qv_LIN
// The controls in a real GL context under Xvfb: a test sheet in slot 1021
// paints every piece they cut in a flat colour of its own, so a read-back
// pixel tells which piece was drawn there.
#include <GL/gl.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/butn_chooser.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

using qvx::Rgb;
using uit::Turns;

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, cyan{0, 255, 255},
	magenta{255, 0, 255}, grey{128, 128, 128}, orange{255, 128, 0}, purple{128, 0, 128}, black{0, 0, 0};

struct SheetRect {
	int s0, t0, s1, t1;
	Rgb c;
};
const SheetRect sheet_rects[] = {
	{304, 486, 356, 512, red},       // push button body
	{304, 459, 356, 485, green},     // pressed push button
	{139, 178, 157, 196, blue},      // empty check box
	{139, 197, 157, 215, yellow},    // check mark
	{83, 123, 101, 141, blue},       // empty radio button
	{83, 142, 101, 160, yellow},     // radio mark
	{262, 133, 313, 159, cyan},      // text field bar
	{357, 488, 425, 512, magenta},   // drop-down bar
	{1, 289, 69, 357, grey},         // list box
	{70, 315, 112, 357, orange},     // popup list box
	{83, 216, 101, 288, {200, 200, 200}},  // slider arrows and knob
	{102, 248, 122, 288, {60, 60, 60}},    // slider track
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
// linked: one that takes a GL name, or the full manager, which is set up as
// start-up sets it up and takes the pixels (and their ownership) itself.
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

// Palette and projection for a window of w x h with the sheet in place.
void prepare_gl(int w, int h)
{
	OGL_state_forget();
	OGL_nrml_colors();  // the usual blend, as start-up leaves it
	glViewport(0, 0, w, h);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, w, 0, h, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	put_sheet(tman);
	colr.col_assign(61, 1, 1, 1);  // the sheet's own colours
	for (int id : {47, 49, 52, 54, 95}) colr.col_assign(id, 1, 1, 1);
	colr.col_assign(66, 128 / 255.f, 0, 128 / 255.f);
	colr.col_assign(85, 1, 1, 1);
	colr.col_assign(45, 1, 1, 1);
	colr.col_assign(44, 0.3f, 0.3f, 0.3f);
	colr.col_assign(46, 0.8f, 0.8f, 0.8f);
	colr.flash = 1;
	wins.dlg_x = wins.dlg_y = 0;
}

class ControlsGl : public ::testing::Test {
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
	static Rgb at(int x, int y) { return qvx::gl_pixel(x, y); }

	qvx::Xvfb server{1024, 768};
	qvx::GlWindow win{800, 600};
	Turns u{800, 600};
};

TEST_F(ControlsGl, ButtonShowsItsPressedLookOnlyWhileHeldOverIt)
{
	int fired = 0;
	auto draw = [&] { fired += BTN_action(100, 100, 80, 0, 1, "AAA", "-"); };
	frame(draw);
	EXPECT_EQ(at(66, 108), red);
	EXPECT_EQ(at(135, 92), red);  // right cap: the bar is 80 wide
	EXPECT_EQ(at(145, 100), black);
	u.down(100, 100);
	frame(draw);
	frame(draw);
	EXPECT_EQ(at(66, 108), green);
	u.move(300, 300);
	frame(draw);
	EXPECT_EQ(at(66, 108), red);
	u.move(100, 100);
	frame(draw);
	EXPECT_EQ(at(66, 108), green);
	u.up(100, 100);
	frame(draw);
	EXPECT_EQ(fired, 1);
	EXPECT_EQ(at(66, 108), red);
}

TEST_F(ControlsGl, CheckBoxAndRadioShowTheirMark)
{
	int v = 0, choice = 1;
	auto draw = [&] {
		BTN_bool(200, 100, &v, "", 0);
		BTN_is_int(300, 100, &choice, 1, "");
		BTN_is_int(350, 100, &choice, 2, "");
	};
	frame(draw);
	EXPECT_EQ(at(195, 110), blue);
	EXPECT_EQ(at(295, 110), yellow);
	EXPECT_EQ(at(345, 110), blue);
	u.down(200, 100);
	frame(draw);
	frame(draw);
	EXPECT_EQ(at(195, 110), yellow);
	EXPECT_EQ(at(195, 92), black);  // the box ends at y - 6
	u.down(350, 100);
	frame(draw);
	frame(draw);
	EXPECT_EQ(at(295, 110), blue);
	EXPECT_EQ(at(345, 110), yellow);
}

TEST_F(ControlsGl, FocusedFieldShowsItsSelection)
{
	std::string a = "hello", b = "world";
	auto draw = [&] {
		BTN_enterstring(100, 300, &a, 20, "", 120, 0);
		BTN_enterstring(100, 250, &b, 20, "", 120, 0);
	};
	frame(draw);
	EXPECT_EQ(at(95, 312), cyan);
	EXPECT_EQ(qvx::count_near(qvx::gl_colours(100, 297, 20, 10), purple), 0);
	u.key(9, 9);
	frame(draw);
	// Selected all: the selection colour under the text, clipped to the field.
	EXPECT_GT(qvx::count_near(qvx::gl_colours(100, 297, 20, 10), purple), 50);  // the text's ink covers some
	EXPECT_EQ(qvx::count_near(qvx::gl_colours(100, 247, 20, 10), purple), 0);
	u.key('x', 88);
	frame(draw);
	EXPECT_EQ(a, "x");
	EXPECT_EQ(qvx::count_near(qvx::gl_colours(100, 297, 20, 10), purple), 0);
}

TEST_F(ControlsGl, OpenPopupListCoversTheDropDown)
{
	int index = 1;
	auto draw = [&] { BTN_textlist(400, 300, &index, "A;B;C", "", ';'); };
	frame(draw);
	EXPECT_EQ(at(386, 300), magenta);
	u.down(410, 303);
	frame(draw);
	u.up(410, 303);
	frame(draw);
	EXPECT_EQ(at(386, 300), orange);  // the list's box, drawn over the bar
	EXPECT_EQ(at(382, 272), orange);
	u.down(700, 500);
	frame(draw);
	EXPECT_EQ(at(386, 300), magenta);
	EXPECT_EQ(index, 1);
}

TEST_F(ControlsGl, ListBoxAndSliderKnobAtBothEnds)
{
	std::vector<std::string> rows(30, "row");
	int scroll = 0, sel = 0;
	auto draw = [&] {
		BTN_list_and_search(1, 100, 300, 200, 100, &scroll, &sel, 0, 29, nullptr, "", BTN_name_from_vector, &rows,
			nullptr, nullptr, nullptr, nullptr);
	};
	frame(draw);
	EXPECT_EQ(at(101, 255), grey);  // the box corner
	// Slider at x 316 over 250 ... 350: value 0 puts the knob at the top.
	EXPECT_EQ(at(316, 340), Rgb({200, 200, 200}));
	EXPECT_EQ(at(316, 262), Rgb({60, 60, 60}));
	scroll = 29;
	frame(draw);
	EXPECT_EQ(at(316, 262), Rgb({200, 200, 200}));
	EXPECT_EQ(at(316, 338), Rgb({60, 60, 60}));
}

// A screen of controls for looking at, saved as a PNG.
TEST_F(ControlsGl, Screenshot)
{
	std::string name = "Aviarix demo", path = "/home";
	int box = 1, radio = 2, lang = 1, scroll = 3, sel = 4;
	std::vector<std::string> rows{"Applications", "Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"};
	auto draw = [&] {
		BTN_action(120, 550, 0, 0, 1, "Install", "-");
		BTN_action(260, 550, 0, 0, 1, "Cancel", "A note beside the button");
		BTN_bool(140, 500, &box, "Check|Right text", 0);
		BTN_is_int(140, 470, &radio, 1, "One");
		BTN_is_int(240, 470, &radio, 2, "Two");
		BTN_enterstring(140, 420, &name, 40, "Name", 200, 1);
		BTN_textlist(540, 420, &lang, "English;French;German", "Language", ';');
		BTN_list_and_search(2, 100, 250, 250, 140, &scroll, &sel, 0, 6, &path, "Path", BTN_name_from_vector, &rows,
			nullptr, nullptr, nullptr, nullptr);
	};
	frame(draw);
	u.down(550, 423);
	frame(draw);
	u.up(550, 423);
	frame(draw);
	win.swap();
	std::string png = std::string(QV_BINARY_DIR) + "/controls_screenshot.png";
	EXPECT_TRUE(qvx::save_png(win.dpy(), win.win(), png));
}

// The folder chooser on a small tree, for looking at.
TEST_F(ControlsGl, ChooserScreenshot)
{
	qvt::TempDir t;
	for (const char* d : {"Applications/", "Desktop/", "Documents/", "my-files/", "Music/"})
		qvt::make_dirs(t.path() + "home/" + d);
	colr.col_assign(43, 0.15f, 0.15f, 0.2f);
	colr.col_assign(56, 1, 1, 0);
	static qvx::GlWindow* w = nullptr;
	static int turns = 0;
	w = &win;
	turns = 0;
	BTN_modal_turn_hook = [] {
		if (++turns == 2) {
			w->swap();
			EXPECT_TRUE(qvx::save_png(w->dpy(), w->win(), std::string(QV_BINARY_DIR) + "/chooser_screenshot.png"));
		}
		if (turns >= 2) keys.handle_key(27, 27, 8);
	};
	std::string path = t.path() + "home/my-files/";
	EXPECT_EQ(LIN_WIN_installer_folder_chooser(999, 1, &path, 0), 0);
	BTN_modal_turn_hook = nullptr;
}

// Real keys and clicks through the window layer (one display connection
// per process, so one test). The folder chooser: Return enters the middle
// folder, Backspace climbs back, Return enters it again, a click on Select
// chooses its middle folder.
TEST(ControlsXtest, FieldsAndChooserByKeysAndClicks)
{
	qvx::Xvfb server(1024, 768);
	ASSERT_TRUE(server.ok());
	qvt::TempDir t;
	for (const char* d : {"alpha/", "beta/sub1/", "beta/sub2/", "beta/sub3/", "gamma/"}) qvt::make_dirs(t.path() + d);
	WIN_initialize(0);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 800, 600, 100, 100, 0, nullptr);
	ASSERT_NE(w, nullptr);
	WIN_ogl_window_set_current(w);
	static int events = 0;
	events = 0;
	// The window layer's part: positions into the current dialog's units,
	// presses through the menus, keys to the key handler.
	WIN_ogl_window_delegate d{};
	d.mouse_down = [](void*, int x, int y, int) {
		uit::Turns::down_at(x - wins.dlg_x, (wins.gl_h - y) - wins.dlg_y);
		++events;
		return 0;
	};
	d.mouse_up = [](void*, int x, int y, int) {
		uit::Turns::up_at(x - wins.dlg_x, (wins.gl_h - y) - wins.dlg_y);
		++events;
		return 0;
	};
	d.key_press_down = [](void*, int ch, int vkey, int flags) {
		keys.handle_key(ch, vkey, flags);
		++events;
		return 0;
	};
	d.key_press_up = d.key_press_down;
	WIN_ogl_window_set_delegate(w, &d);
	prepare_gl(800, 600);
	Turns u(800, 600);
	wins.gl_w = 800;
	wins.gl_h = 600;
	static qvx::Input* in = nullptr;
	qvx::Input input(WIN_ogl_window_get_native_handle(w));
	ASSERT_TRUE(input.ok());
	in = &input;
	// Fields first: typed keys reach the focused field, Tab moves to the
	// next one, Return raises the frame's flag.
	{
		std::string a, b;
		int ret = 0;
		auto turn = [&] {
			Turns::clear_turn();
			WIN_event_loop(0);
			ret |= return_hit;
			u.frame([&] {
				BTN_enterstring(50, 200, &a, 20, "", 120, 1);
				BTN_enterstring(50, 150, &b, 20, "", 120, 0);
			});
		};
		turn();
		input.text("hi");
		EXPECT_TRUE(qvx::pump(turn, [&] { return a == "hi"; }));
		input.key(XK_Tab);
		input.text("yo");
		EXPECT_TRUE(qvx::pump(turn, [&] { return b == "yo"; }));
		EXPECT_EQ(a, "hi");
		input.key(XK_Return);
		EXPECT_TRUE(qvx::pump(turn, [&] { return ret != 0; }));
		EXPECT_EQ(b, "yo");

		// Accented letters are kept as typed and drawn whole: the marks
		// over the capitals show above the letters.
		const std::string german = "\xC3\x84\xC3\x96\xC3\x9C \xC3\x84rger", spanish = " \xC3\x89 \xC3\x91";
		std::string c;
		auto turn_c = [&] {
			Turns::clear_turn();
			WIN_event_loop(0);
			u.frame([&] { BTN_enterstring(50, 100, &c, 40, "", 200, 0); });
		};
		turn_c();
		// Press and release in separate turns, as a click arrives.
		input.move(60, 104);
		const int before = events;
		input.button(1, true);
		EXPECT_TRUE(qvx::pump(turn_c, [&] { return events > before; }));
		input.button(1, false);
		EXPECT_TRUE(qvx::pump(turn_c, [&] { return events > before + 1; }));
		input.text(german + spanish);
		EXPECT_TRUE(qvx::pump(turn_c, [&] { return c == german + spanish; })) << c;
		auto ink_rows = [&](const std::string& text, int from, int to) {
			std::string shown = text;
			glClearColor(0, 0, 0, 1);
			glClear(GL_COLOR_BUFFER_BIT);
			u.frame([&] { BTN_enterstring(50, 100, &shown, 40, "", 200, 0); });
			glFinish();
			// White text over the cyan bar: red rises only where there is ink.
			int n = 0;
			for (int y = 100 + from; y < 100 + to; ++y)
				for (int x = 50; x < 250; ++x) n += qvx::gl_pixel(x, y).r > 60;
			return n;
		};
		const int plain_top = ink_rows("AOU Arger E N", 8, 13);
		EXPECT_GT(ink_rows(c, 8, 13), plain_top + 10);
		// The letters themselves are there as well.
		EXPECT_GT(ink_rows(c, -1, 8), 50);
	}
	// Then the folder chooser.
	static int step = 0, waited = 0, seen = 0;
	step = waited = seen = 0;
	BTN_modal_turn_hook = [] {
		WIN_event_loop(0);
		if (++waited > 5000) {  // never stuck: give up through Escape
			keys.handle_key(27, 27, 8);
			return;
		}
		if (events < seen) return;  // the last step's events are still on their way
		switch (step++) {
		case 0: in->key(XK_Return); seen = events + 2; break;
		case 1: in->key(XK_BackSpace); seen = events + 2; break;
		case 2: in->key(XK_Return); seen = events + 2; break;
		case 3:
			// Press and release in separate turns: a button fires on a
			// release in a later frame than its press.
			in->move(static_cast<int>(280 + wins.dlg_x), static_cast<int>(18 + wins.dlg_y));
			in->button(1, true);
			seen = events + 1;
			break;
		case 4:
			in->button(1, false);
			seen = events + 1;
			break;
		default: break;
		}
	};
	std::string path = t.path() + "beta/";
	EXPECT_EQ(LIN_WIN_installer_folder_chooser(999, 1, &path, 0), 1);
	BTN_modal_turn_hook = nullptr;
	EXPECT_EQ(path, t.path() + "beta/sub2/");
	EXPECT_LT(waited, 5000) << "step " << step << " events " << events << " seen " << seen;
	WIN_ogl_window_destroy(w);
}

}  // namespace

namespace {

// Keys that type nothing, the navigation keys and the keypad in each kind
// of field, by real keys through the window layer: "abc" (the number 123)
// with the caret at its end (on its first digit), the keys, then "d".
TEST(ControlsXtest, KeysThatAreNotCharactersInEveryFieldKind)
{
	qvx::Xvfb server(1024, 768);
	ASSERT_TRUE(server.ok());
	WIN_initialize(0);
	WIN_ogl_window* w = WIN_ogl_window_create(0, 0, 800, 600, 100, 100, 0, nullptr);
	ASSERT_NE(w, nullptr);
	WIN_ogl_window_set_current(w);
	static int events = 0, last_up = 0;
	WIN_ogl_window_delegate d{};
	d.mouse_down = [](void*, int x, int y, int) {
		uit::Turns::down_at(x, wins.gl_h - y);
		++events;
		return 0;
	};
	d.mouse_up = [](void*, int x, int y, int) {
		uit::Turns::up_at(x, wins.gl_h - y);
		++events;
		return 0;
	};
	d.key_press_down = [](void*, int ch, int vkey, int flags) {
		keys.handle_key(ch, vkey, flags);
		++events;
		return 0;
	};
	d.key_press_up = [](void*, int ch, int vkey, int flags) {
		keys.handle_key(ch, vkey, flags);
		++events;
		last_up = vkey;
		return 0;
	};
	WIN_ogl_window_set_delegate(w, &d);
	prepare_gl(800, 600);
	Turns u(800, 600);
	wins.gl_w = 800;
	wins.gl_h = 600;
	qvx::Input in(WIN_ogl_window_get_native_handle(w));
	ASSERT_TRUE(in.ok());

	std::string text;
	int number = 123, returns = 0;
	auto turn = [&] {
		Turns::clear_turn();
		WIN_event_loop(0);
		returns += return_hit;
		u.frame([&] {
			BTN_enterstring(50, 200, &text, 40, "", 120, 0);
			BTN_int_range(50, 100, &number, 3, -999, 999, "");
		});
	};
	auto click = [&](int x, int y) {
		in.move(x, y);
		int before = events;
		in.button(1, true);
		EXPECT_TRUE(qvx::pump(turn, [&] { return events > before; }));
		in.button(1, false);
		EXPECT_TRUE(qvx::pump(turn, [&] { return events > before + 1; }));
	};
	// Sends the keys and "d", then turns until the field has had them.
	auto keys_then_d = [&](const std::vector<std::pair<unsigned long, unsigned>>& ks) {
		last_up = 0;
		for (const auto& [sym, mods] : ks) in.key(sym, mods);
		in.key('d');
		EXPECT_TRUE(qvx::pump(turn, [&] { return last_up == 68; }));  // D
		for (int i = 0; i < 3; ++i) turn();
	};
	turn();

	using Keys = std::vector<std::pair<unsigned long, unsigned>>;
	const struct {
		const char* what;
		Keys keys;
		const char* text;  // the text field's, from "abc"
		int number;        // the number field's, from 123
	} cases[] = {
		{"End", {{XK_End, 0}}, "abcd", 123},
		{"Home", {{XK_Home, 0}}, "dabc", 123},
		{"Left twice, End", {{XK_Left, 0}, {XK_Left, 0}, {XK_End, 0}}, "abcd", 123},
		{"Home, Right", {{XK_Home, 0}, {XK_Right, 0}}, "adbc", 123},
		{"Shift+Home selects to the start", {{XK_Home, ShiftMask}}, "d", 123},
		{"Page Up and Down", {{XK_Prior, 0}, {XK_Next, 0}}, "abcd", 123},
		{"Insert", {{XK_Insert, 0}}, "abcd", 123},
		{"F1 and F12", {{XK_F1, 0}, {XK_F12, 0}}, "abcd", 123},
		{"modifiers and Menu alone", {{XK_Control_L, 0}, {XK_Alt_L, 0}, {XK_Super_L, 0}, {XK_Menu, 0}}, "abcd", 123},
		{"keypad digit", {{XK_KP_7, 0}}, "abc7d", 723},
		{"keypad minus", {{XK_KP_Subtract, 0}}, "abc-d", -123},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		text = "abc";
		click(165, 203);  // right of the text: the caret at its end
		keys_then_d(c.keys);
		EXPECT_EQ(text, c.text);
		number = 123;
		click(52, 103);  // the first digit
		keys_then_d(c.keys);
		EXPECT_EQ(number, c.number);
	}
	// The keypad's Enter answers like Return, with a field focused or not.
	for (bool focused : {true, false}) {
		SCOPED_TRACE(focused);
		click(focused ? 165 : 400, focused ? 203 : 400);
		returns = 0;
		text = "abc";
		keys_then_d({{XK_KP_Enter, 0}});
		EXPECT_GT(returns, 0);
	}
	WIN_ogl_window_destroy(w);
}

}  // namespace
