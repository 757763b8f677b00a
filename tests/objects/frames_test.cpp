// qv-test: ui qv_objects
// Painter geometry read through the drawing seam.
#include <gtest/gtest.h>

#include "Quorvex/objects/reno.h"

#include <cmath>

#include "Quorvex/objects/butn_chooser.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"

namespace {

using uit::Turns;

std::vector<btn_draw_op> record(const std::function<void()>& draw)
{
	std::vector<btn_draw_op> ops;
	BTN_draw_log = &ops;
	draw();
	BTN_draw_log = nullptr;
	std::vector<btn_draw_op> quads;
	for (const btn_draw_op& o : ops)
		if (o.kind == btn_draw_op::quad) quads.push_back(o);
	return quads;
}

TEST(Painters, BarOfStyleOne)
{
	Turns u;
	auto q = record([] { BTN_frame1(1, 100, 200, 300, 5); });
	ASSERT_EQ(q.size(), 6u);  // cap, 3 tiles, a cut tile, cap
	EXPECT_EQ(q[0].x0, -50);
	EXPECT_EQ(q[0].y0, 184);
	EXPECT_EQ(q[0].y1, 210);
	EXPECT_EQ(q[1].x0, -40);
	EXPECT_EQ(q[3].x1, 200);
	EXPECT_EQ(q[4].x0, 200);
	EXPECT_EQ(q[4].x1, 240);
	EXPECT_EQ(q[4].s0, 11);
	EXPECT_NEAR(q[4].s1, 1 + 10 + 80 * 40 / 90.0, 1e-3);
	EXPECT_EQ(q[5].x0, 240);
	EXPECT_EQ(q[5].x1, 250);
	EXPECT_EQ(q[5].colour, 5);
	// x 10.5 centres on 11; w 25 is 26 wide, 30 for style 9.
	q = record([] { BTN_frame1(3, 10.5f, 0, 25, 61); });
	EXPECT_EQ(q.front().x0, 11 - 13);
	EXPECT_EQ(q.back().x1, 11 + 13);
	q = record([] { BTN_frame1(9, 10.5f, 0, 25, 61); });
	EXPECT_EQ(q.back().x1 - q.front().x0, 30);
}

TEST(Painters, BoxOfStyleFourteen)
{
	Turns u;
	wins.cur_win = 994;
	auto q = record([] { BTN_frame2(14, 100, 100, 300, 200, "T", 1); });
	float l = 1e9, r = -1e9, b = 1e9, t = -1e9;
	for (const btn_draw_op& o : q) {
		l = std::min(l, o.x0);
		r = std::max(r, o.x1);
		b = std::min(b, o.y0);
		t = std::max(t, o.y1);
	}
	EXPECT_EQ(l, 91);
	EXPECT_EQ(r, 409);
	EXPECT_EQ(b, 86);
	EXPECT_EQ(t, 304);
	// 6 rows (bottom, 4 middle, top) of 11 cells (left, 9 middle, right).
	ASSERT_EQ(q.size(), 66u);
	const btn_draw_op& cut_col = q[9];  // bottom row, last middle column
	EXPECT_EQ(cut_col.x1 - cut_col.x0, 8);
	EXPECT_EQ(cut_col.s0, 36);
	EXPECT_EQ(cut_col.s1, 44);
	const btn_draw_op& cut_row = q[4 * 11];  // last middle row, left column
	EXPECT_EQ(cut_row.y1 - cut_row.y0, 38);
	EXPECT_EQ(cut_row.t0, 388);
	EXPECT_EQ(cut_row.t1, 426);
	// Too narrow for the sides: only the two side columns per row.
	q = record([] { BTN_frame2(14, 0, 0, 20, 10, "", 1); });
	EXPECT_EQ(q.size() % 2, 0u);
	for (const btn_draw_op& o : q) EXPECT_TRUE(o.s0 == 1 || o.s0 == 66);
}

TEST(Painters, CloseBoxesOnlyInClosableWindows)
{
	Turns u;
	auto has_close = [] {
		auto q = record([] { BTN_fillwin(1, 24); });
		for (const btn_draw_op& o : q)
			if (o.s0 == 120) return true;
		return false;
	};
	BTN_press("keep");  // lets BTN_fillwin draw without closing anything
	wins.start_win(998);
	EXPECT_TRUE(has_close());
	BTN_press("keep");
	wins.start_win(994);
	EXPECT_FALSE(has_close());
	// A press in the left box answers at once; the right box is not drawn.
	wins.start_win(998);
	u.down(10, wins.dlg_h - 10);
	int hit = 0;
	auto q = record([&] { hit = BTN_zap_boxes(1); });
	EXPECT_EQ(hit, 1);
	ASSERT_EQ(q.size(), 1u);
	EXPECT_EQ(q[0].t0, 197);
}

TEST(Painters, SubPanelDefaults)
{
	Turns u;
	wins.start_win(994);  // 420 x 260
	float right = 0, top = 0;
	auto q = record([&] { BTN_subwin(0, 16, -1, 35, -1, -1, "", &right, &top); });
	EXPECT_EQ(right, 420);
	EXPECT_EQ(top, 242);
	EXPECT_EQ(q.front().x0, 10 - 9);
	EXPECT_EQ(q.front().y0, 35 - 14);
	wins.start_win(0);
}

TEST(Painters, CompassFollowsTheMouse)
{
	struct Case {
		float dx, dy, heading;
	} cases[] = {{0, 20, 0}, {20, 0, 90}, {0, -20, 180}, {-20, 0, 270}};
	for (const Case& c : cases) {
		Turns u;
		float h = 45;
		u.down(100 + c.dx, 100 + c.dy);
		u.frame([&] { plot_dir(100, 100, &h, 0); });
		EXPECT_NEAR(h, c.heading, 1e-3) << c.dx << "," << c.dy;
	}
}

TEST(Painters, ImpossibleArgumentsEndTheProgram)
{
	struct Case {
		std::function<void()> call;
		const char* text;
	} cases[] = {
		{[] { BTN_frame1(0, 0, 0, 10, 61); }, "Bad BTN_frame1 call!"},
		{[] { BTN_frame1(14, 0, 0, 10, 61); }, "Bad BTN_frame1 call!"},
		{[] { BTN_frame2(13, 0, 0, 10, 10, "", 1); }, "Bad BTN_frame2 call!"},
		{[] { BTN_frame0(0, 10.5f, 0, 10); }, "BTN_frame0 non-int x_center!"},
		{[] { BTN_frame_x(0, 0, 10, 100.5f, 61); }, "BTN_frame0 non-int x_center!"},
		{[] {
			 int v = 0;
			 BTN_vert_slider(-1, 10, 0, 100, 0, 10, &v);
		 },
			"Too many sliders!"},
		{[] {
			 int v = 0;
			 BTN_vert_slider(4, 10, 0, 100, 0, 10, &v);
		 },
			"Too many sliders!"},
	};
	for (const Case& c : cases) {
		auto r = qvt::run_in_child(c.call);
		EXPECT_EQ(r.exit_code, 1) << c.text;
		EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
	}
}

// The movie window's panel is one of the panel styles: it draws instead of
// ending the program with the internal alert.
TEST(Frames, MovieWindowPanelIsAValidStyle)
{
	auto r = qvt::run_in_child([] { qtim.qtim_wind(); });
	EXPECT_EQ(r.exit_code, 0) << r.out;
}

struct Slider {
	Turns u;
	int v;
	int grabbed = 0;
	explicit Slider(int v) : v(v) {}
	// Slider on x 100 from y 50 (bottom) to 250 (top) over 0 ... 100.
	void frame() { u.frame([&] { grabbed = BTN_vert_slider(0, 100, 50, 250, 0, 100, &v); }); }
	float knob()
	{
		for (const btn_draw_op& o : u.ops)
			if (o.kind == btn_draw_op::quad && o.t0 == 240) return (o.y0 + o.y1) / 2;
		return -1;
	}
};

TEST(VertSlider, KnobEndsClicksAndDrag)
{
	Slider a(0);
	a.frame();
	EXPECT_EQ(a.knob(), 240);  // y2 - 10
	Slider b(100);
	b.frame();
	EXPECT_EQ(b.knob(), 59);  // y1 + 9
	struct Case {
		float my;
		int v0, want;
	} cases[] = {{255, 0, 0}, {45, 0, 1}, {100, 50, 60}, {200, 50, 40}};
	for (const Case& c : cases) {
		Slider s(c.v0);
		s.u.down(100, c.my);
		s.frame();
		EXPECT_EQ(s.v, c.want) << c.my;
	}
	Slider d(50);
	d.u.down(100, 149);  // on the knob
	d.frame();
	EXPECT_EQ(d.grabbed, 1);
	d.u.move(130, 400);  // dragged beyond the top, off the column
	d.frame();
	EXPECT_EQ(d.v, 0);
	d.u.move(100, 0);
	d.frame();
	EXPECT_EQ(d.v, 100);
	d.u.up(100, 0);
	d.frame();
	EXPECT_EQ(d.grabbed, 0);
}

TEST(VertSlider, HeldArrowRepeatsOnTheTick)
{
	Slider s(10);
	s.u.down(100, 45);  // the bottom arrow
	s.frame();
	EXPECT_EQ(s.v, 11);
	s.frame();  // held, not long yet
	EXPECT_EQ(s.v, 11);
	mnw.held_long[0] = 1;
	s.frame();  // no tick this frame
	EXPECT_EQ(s.v, 11);
	xtim.real_ticks[5] = 1;
	s.frame();
	xtim.real_ticks[5] = 0;
	EXPECT_EQ(s.v, 12);
	mnw.held_long[0] = 0;
	// An empty range draws the track only and keeps the value.
	Turns u;
	int v = 7;
	u.frame([&] { EXPECT_EQ(BTN_vert_slider(0, 100, 50, 250, 5, 5, &v), 0); });
	EXPECT_EQ(v, 7);
}

TEST(DialogFrame, PanelsAndTheCommentReadOncePerSelection)
{
	Turns u;
	qvt::TempDir t;
	std::string a = t.path() + "a.fdr", b = t.path() + "b.fdr";
	qvt::write_file(a, "I\n1 version\nCOMM,first\n");
	qvt::write_file(b, "I\n1 version\nCOMM,other\n");
	// Panels of box style 18, counted by their bottom-left cells.
	auto panels = [](int dialog, int kind, const std::string& p) {
		int n = 0;
		for (const btn_draw_op& o : record([&] { stand_io_dialog(dialog, kind, p); }))
			if (o.s0 == 405 && o.t0 == 358) ++n;
		return n;
	};
	EXPECT_EQ(panels(1000, 11, "-"), 1);
	EXPECT_EQ(panels(999, 1, "-"), 1);   // the folder chooser: no preview
	EXPECT_EQ(panels(999, 11, "-"), 3);  // left panel and two previews
	auto comment = [&](const std::string& p) {
		std::vector<btn_draw_op> ops;
		BTN_draw_log = &ops;
		stand_io_dialog(999, 11, p);
		BTN_draw_log = nullptr;
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::text && o.colour == 56 && !o.str.empty()) return o.str;
		return std::string();
	};
	EXPECT_EQ(comment(a), "first");
	qvt::write_file(a, "I\n1 version\nCOMM,changed\n");
	EXPECT_EQ(comment(a), "first");  // same selection: not read again
	EXPECT_EQ(comment(b), "other");
	EXPECT_EQ(comment(a), "changed");
}

}  // namespace
