// qv-test: ui qv_GUI qv_OGL qv_objects
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Quorvex/GUI/GUI_scroll.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/objects/wins.h"
#include "gui_rig.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

using qvx::Rgb;
using Px = std::array<unsigned char, 4>;

// A widget that fills its bounds with one colour.
class fill_widget : public guit::rec_widget {
public:
	fill_widget(std::vector<std::string>* log, gui_widget* parent, float r, float g, float b)
		: rec_widget("fill", log, parent), r(r), g(g), b(b)
	{
	}
	fill_widget(std::vector<std::string>* log, gui_theme* theme, float r, float g, float b)
		: rec_widget("fill", log, theme), r(r), g(g), b(b)
	{
	}
	void draw(const int* bd, const int*) override
	{
		gui_fill_rect(static_cast<float>(bd[0]), static_cast<float>(bd[1]), static_cast<float>(bd[2]),
			static_cast<float>(bd[3]), r, g, b, 1);
	}
	float r, g, b;
};

class OnMesa : public ::testing::Test {
protected:
	// One server and image folder for the suite, made only when it runs.
	static void SetUpTestSuite()
	{
		server = new qvx::Xvfb(640, 480);
		images = new qvt::TempDir;
	}
	static void TearDownTestSuite()
	{
		delete images;
		delete server;
	}
	void SetUp() override
	{
		ASSERT_TRUE(server->ok());
		new_window();
	}
	// A window with a GL context of its own, set up as start-up leaves it.
	void new_window()
	{
		win.reset();
		win.reset(new qvx::GlWindow(320, 240));
		ASSERT_TRUE(win->ok());
		OGL_state_forget();
		// What start-up leaves behind: the normal blend function.
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glViewport(0, 0, 320, 240);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glOrtho(0, 320, 0, 240, -1, 1);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		wins.ui_scale = 1;
		wins.dlg_x = wins.dlg_y = 0;
		gui_set_resource_folder(images->path());
		popup_focus = defer_popup_focus = nullptr;
		// What the interface loaded in an earlier context is not drawn here.
		gui_forget_resources();
	}
	// Swaps, keeps a screenshot to look at, and reads the server's copy.
	void show(const std::string& name)
	{
		win->swap();
		std::string dir = std::string(QV_BINARY_DIR) + "/gui_screens/";
		mkdir(dir.c_str(), 0755);
		qvx::save_png(win->dpy(), win->win(), dir + name + ".png");
	}
	Rgb px(int x, int y) { return qvx::x_pixel(win->dpy(), win->win(), x, y); }

	static qvx::Xvfb* server;
	static qvt::TempDir* images;
	std::unique_ptr<qvx::GlWindow> win;
	std::vector<std::string> log;
};
qvx::Xvfb* OnMesa::server = nullptr;
qvt::TempDir* OnMesa::images = nullptr;

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0}, white{255, 255, 255};

TEST_F(OnMesa, NineSliceCornersKeepTheirSize)
{
	// 30 x 30: red 10-pixel corners, green edges, a blue centre.
	std::vector<unsigned char> rgba;
	for (int y = 0; y < 30; ++y)
		for (int x = 0; x < 30; ++x) {
			bool ex = x < 10 || x >= 20, ey = y < 10 || y >= 20;
			Px c = ex && ey ? Px{255, 0, 0, 255} : (ex || ey ? Px{0, 255, 0, 255} : Px{0, 0, 255, 255});
			rgba.insert(rgba.end(), c.begin(), c.end());
		}
	ASSERT_TRUE(guit::write_png_pixels(*images / "gl_slice.png", 30, 30, rgba));
	gui_plot_resource("gl_slice.png", 20, 20, 220, 120, 0, 0, 1, 1, 3, 3);
	gui_plot_resource("gl_slice.png", 240, 150, 300, 230, 0, 0, 1, 1, 1, 1);  // natural size, centred
	show("nine_slice");
	struct {
		int x, y;
		Rgb c;
	} probes[] = {
		{20, 20, red}, {29, 29, red}, {30, 25, green}, {25, 30, green}, {210, 110, red}, {219, 119, red},
		{209, 115, green}, {120, 70, blue}, {31, 31, blue}, {19, 25, black}, {220, 50, black}, {120, 120, black},
		// 30 x 30 centred in 60 x 80: from (255, 175).
		{254, 180, black}, {255, 175, red}, {264, 184, red}, {265, 184, green}, {270, 190, blue}, {284, 204, red},
		{285, 204, black},
	};
	for (auto p : probes) EXPECT_TRUE(px(p.x, p.y).near(p.c)) << p.x << "," << p.y << " " << px(p.x, p.y);
}

TEST_F(OnMesa, ImagesOfAGoneContextAreLoadedAgain)
{
	ASSERT_TRUE(guit::write_png_pixels(*images / "gl_green.png", 4, 4,
		std::vector<unsigned char>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0,
			255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
			0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}));
	gui_plot_resource("gl_green.png", 20, 20, 120, 120, 0, 0, 1, 1, 3, 3);
	show("green_first_context");
	EXPECT_TRUE(px(70, 70).near(green)) << px(70, 70);
	// The window goes, and its context with it; the image is drawn again in
	// the next window's.
	new_window();
	gui_plot_resource("gl_green.png", 20, 20, 120, 120, 0, 0, 1, 1, 3, 3);
	show("green_second_context");
	EXPECT_TRUE(px(70, 70).near(green)) << px(70, 70);
}

TEST_F(OnMesa, ClippedChildPaintsNothingOutsideItsParent)
{
	fill_widget top(&log, &g_pln_theme, 0, 0, 1);
	fill_widget panel(&log, &top, 0, 1, 0);
	fill_widget child(&log, &panel, 1, 0, 0);
	top.child_rects = {{40, 40, 200, 160}};
	panel.child_rects = {{150, 100, 300, 220}};
	int b[4] = {0, 0, 320, 240};
	gui_root root(&top);
	root.set_hierarchy(&top, b);
	guit::run_frame(root, {0, 0});
	show("clipped_child");
	struct {
		int x, y;
		Rgb c;
	} probes[] = {
		{10, 10, blue}, {45, 45, green}, {160, 110, red}, {199, 159, red}, {200, 159, blue}, {199, 160, blue},
		{250, 150, blue}, {250, 210, blue}, {149, 110, green},
	};
	for (auto p : probes) EXPECT_TRUE(px(p.x, p.y).near(p.c)) << p.x << "," << p.y << " " << px(p.x, p.y);
}

TEST_F(OnMesa, FloatingWindowsFill)
{
	gui_floating_win_mgr mgr(&g_pln_theme);
	gui_floating_window front(&mgr), back(&mgr);
	mgr.set_window_pos(&back, 100, 20);
	int b[4] = {0, 0, 320, 240};
	gui_root root(&mgr);
	root.set_hierarchy(&mgr, b);
	guit::run_frame(root, {0, 0});
	show("floating_windows");
	// Front alone: its green at half over black, then its own black panel
	// (below the title bar) at half again.
	Rgb title = px(50, 190), body = px(50, 50), overlap = px(150, 100), back_only = px(250, 50);
	EXPECT_TRUE(title.near({38, 77, 13}, 3)) << title;
	EXPECT_TRUE(body.near({19, 38, 6}, 3)) << body;
	EXPECT_TRUE(back_only.near({0, 0, 0}, 3)) << back_only;
	EXPECT_TRUE(overlap.near({4, 9, 1}, 3)) << overlap;  // both fills, then both panels
	EXPECT_TRUE(px(310, 230).near(black));
	// Pressed in its content, the back window comes to the front.
	guit::run_frame(root, {250, 50, 1});
	guit::run_frame(root, {250, 50, 0, 1});
	glClear(GL_COLOR_BUFFER_BIT);
	guit::run_frame(root, {0, 0});
	show("floating_windows_raised");
	EXPECT_EQ(mgr.children[0], &back);
	EXPECT_TRUE(px(250, 50).near({19, 38, 6}, 3)) << px(250, 50);
}

TEST_F(OnMesa, ScrolledThumb)
{
	// Button sheet: 2 x 2 cells of 10 (grey); track sheet 30 x 20: the
	// track white in the bottom cell, the thumb red in the top cell.
	ASSERT_TRUE(guit::write_png(*images / "gl_btn.png", 20, std::vector<Px>(20, Px{128, 128, 128, 255})));
	std::vector<Px> rows(10, Px{255, 0, 0, 255});
	rows.insert(rows.end(), 10, Px{255, 255, 255, 255});
	ASSERT_TRUE(guit::write_png(*images / "gl_track.png", 30, rows));
	gui_theme t = g_pln_theme;
	t.scroll_btn_h = "gl_btn.png";
	t.scrollbar_h = "gl_track.png";
	t.scrollbar_corner = "gl_btn.png";
	t.scroll_btn_v = "gl_btn.png";  // the hidden vertical bar still reads its sizes
	t.scrollbar_v = "gl_track.png";
	gui_scroll_controller ctl(1, 0, 0, "", &t);
	guit::rec_widget content("content", &log, ctl.get_content_area());
	content.min_w = 600;
	content.min_h = 100;
	content.take_click = 0;
	// The bar below a 200-pixel viewport: 10-pixel buttons, a track of
	// 180, a thumb of 60 (page 200 of 600), half way along.
	int b[4] = {10, 10, 210, 110};
	gui_root root(&ctl);
	root.set_hierarchy(&ctl, b);
	guit::run_frame(root, {0, 0});
	ctl.get_content_area()->scroll_by(200, 0);  // half way: value 200 of 400
	glClear(GL_COLOR_BUFFER_BIT);
	guit::run_frame(root, {0, 0});
	show("scrolled_thumb");
	int s[4], hb[4];
	root.get_widget_bounds(ctl.children[1], hb);
	auto* bar = static_cast<gui_scrollbar*>(ctl.children[1]);
	ASSERT_EQ(bar->get_splits(hb, s), 1);
	EXPECT_EQ(s[0], 20);
	EXPECT_EQ(s[3], 200);
	EXPECT_EQ(s[2] - s[1], 60);
	EXPECT_EQ(s[1], 80);
	struct {
		int x, y;
		Rgb c;
	} probes[] = {
		{12, 15, {128, 128, 128}}, {205, 15, {128, 128, 128}}, {50, 15, white}, {79, 15, white}, {80, 15, red},
		{139, 15, red}, {140, 15, white}, {110, 19, red}, {110, 20, black},
	};
	for (auto p : probes) EXPECT_TRUE(px(p.x, p.y).near(p.c)) << p.x << "," << p.y << " " << px(p.x, p.y);
}

}  // namespace
