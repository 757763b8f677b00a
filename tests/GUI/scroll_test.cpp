// qv-test: ui qv_GUI qv_objects
#include <gtest/gtest.h>

#include "Quorvex/GUI/GUI_scroll.h"
#include "gui_rig.h"

namespace {

using guit::rec_widget;
using guit::rect_text;

// Content whose minimum size scales with its scroller's zoom.
class zoomed : public rec_widget {
public:
	zoomed(std::vector<std::string>* log, gui_scroller* s, int w, int h) : rec_widget("content", log, s), s(s), w(w), h(h) {}
	void minimum_size(int& mw, int& mh) override
	{
		mw = static_cast<int>(static_cast<float>(w) * s->get_zoom());
		mh = static_cast<int>(static_cast<float>(h) * s->get_zoom());
	}
	gui_scroller* s;
	int w, h;
};

struct fake_src : gui_scrollbar_src {
	float page = 100, value = 0, range = 300;
	int sets = 0;
	float get_page(int) override { return page; }
	float get_value(int) override { return value; }
	float get_range(int) override { return range; }
	void set_value(int, float v) override
	{
		value = v;
		++sets;
	}
};

class Scrolling : public ::testing::Test {
protected:
	void SetUp() override
	{
		gfx.images["sc_btn_h.png"] = {16, 20, 16, 32};
		gfx.images["sc_btn_v.png"] = {20, 16, 32, 16};
		gfx.images["sc_bar_h.png"] = {30, 20, 32, 32};
		gfx.images["sc_bar_v.png"] = {20, 30, 32, 32};
		gfx.images["sc_corner.png"] = {10, 10, 16, 16};
		theme = g_pln_theme;
		theme.scroll_btn_h = "sc_btn_h.png";
		theme.scroll_btn_v = "sc_btn_v.png";
		theme.scrollbar_h = "sc_bar_h.png";
		theme.scrollbar_v = "sc_bar_v.png";
		theme.scrollbar_corner = "sc_corner.png";
	}
	guit::rec_gfx gfx;
	gui_theme theme;
	std::vector<std::string> log;
};

TEST_F(Scrolling, ScrollerRangesAndLayout)
{
	gui_scroller s("", 2, 0, &theme);
	rec_widget content("content", &log, &s);
	content.min_w = 80;
	content.min_h = 300;
	int b[4] = {0, 0, 50, 100}, out[4];
	s.compute_child_area(b, 0, out);
	EXPECT_EQ(rect_text(out), "[0,-200,80,100]");
	EXPECT_EQ(s.get_range(1), 200);
	EXPECT_EQ(s.get_range(0), 30);
	EXPECT_EQ(s.get_page(1), 100);
	EXPECT_EQ(s.get_value(1), 200);  // at the top: the thumb's top end

	s.set_value(1, 50);  // 50 from the bottom
	EXPECT_EQ(s.scroll_y, 150);
	s.compute_child_area(b, 0, out);
	EXPECT_EQ(rect_text(out), "[0,-50,80,250]");
	s.scroll_by(100, 0);
	EXPECT_EQ(s.scroll_x, 30);  // clamped to the range
	s.scroll_by(-500, 1000);
	EXPECT_EQ(s.scroll_x, 0);
	EXPECT_EQ(s.scroll_y, 0);
	// Offsets given from outside are clamped by the next layout.
	s.scroll_y = 999;
	s.compute_child_area(b, 0, out);
	EXPECT_EQ(s.scroll_y, 200);

	// Smaller content: range 0, offsets 0, its top at the viewport's top.
	content.min_h = 40;
	s.scroll_y = 30;
	s.compute_child_area(b, 0, out);
	EXPECT_EQ(rect_text(out), "[0,60,80,100]");
	EXPECT_EQ(s.scroll_y, 0);
	EXPECT_EQ(s.get_range(1), 0);
	// Filling stretches it to the viewport.
	s.set_fill(1, 1);
	content.min_w = 10;
	s.compute_child_area(b, 0, out);
	EXPECT_EQ(rect_text(out), "[0,0,50,100]");
	int w, h;
	s.minimum_size(w, h);
	EXPECT_EQ(w, 10);
	EXPECT_EQ(h, 40);
}

TEST_F(Scrolling, WheelScrollsOrZooms)
{
	gui_scroller s("", 2, 0, &theme);
	rec_widget content("content", &log, &s);
	content.min_w = 100;
	content.min_h = 300;
	int b[4] = {0, 0, 100, 100};
	EXPECT_EQ(s.scroll_wheel(b, 5, 5, -3), 1);
	EXPECT_EQ(s.scroll_y, 30);
	s.scroll_wheel(b, 5, 5, 1);
	EXPECT_EQ(s.scroll_y, 20);
	s.scroll_wheel(b, 5, 5, 10);
	EXPECT_EQ(s.scroll_y, 0);

	gui_scroller z("", 2, 1, &theme);
	zoomed c(&log, &z, 1000, 1000);
	int vb[4] = {0, 0, 200, 100}, out[4];
	z.compute_child_area(vb, 0, out);
	z.scroll_x = 100;
	z.scroll_y = 300;
	z.compute_child_area(vb, 0, out);
	// The content point under the mouse at (50, 30), in unzoomed pixels.
	auto under = [&](float* px, float* py) {
		z.compute_child_area(vb, 0, out);
		*px = (50.0f - static_cast<float>(out[0])) / z.get_zoom();
		*py = (30.0f - static_cast<float>(out[1])) / z.get_zoom();
	};
	float x0, y0, x1, y1;
	under(&x0, &y0);
	z.scroll_wheel(vb, 50, 30, 1);
	EXPECT_EQ(z.zoom, 5);
	EXPECT_FLOAT_EQ(z.get_zoom(), 1.4f);
	under(&x1, &y1);
	EXPECT_NEAR(x1, x0, 1.0f);
	EXPECT_NEAR(y1, y0, 1.0f);
	z.scroll_wheel(vb, 50, 30, -1);
	EXPECT_EQ(z.zoom, 4);
	for (int i = 0; i < 10; ++i) z.scroll_wheel(vb, 50, 30, 1);
	EXPECT_EQ(z.zoom, 10);
	EXPECT_FLOAT_EQ(z.get_zoom(), 8.0f);
	for (int i = 0; i < 10; ++i) z.scroll_wheel(vb, 50, 30, -1);
	EXPECT_EQ(z.zoom, 0);
	EXPECT_FLOAT_EQ(z.get_zoom(), 0.25f);
	EXPECT_GE(z.scroll_x, 0);
	EXPECT_GE(z.scroll_y, 0);
	// zoom_by works at the mouse, only on a zoomable scroller.
	mnw.mouse_x = 50;
	mnw.mouse_y = 30;
	z.zoom_by(2);
	EXPECT_EQ(z.zoom, 2);
	s.zoom_by(2);
	EXPECT_EQ(s.zoom, 4);
}

TEST_F(Scrolling, FollowersTrackTheirMasters)
{
	gui_scroller master("", 2, 0, &theme), follower("", 2, 0, &theme);
	rec_widget c1("c1", &log, &master), c2("c2", &log, &follower);
	c1.min_w = c2.min_w = 400;
	c1.min_h = c2.min_h = 400;
	int b[4] = {0, 0, 100, 100}, out[4];
	master.compute_child_area(b, 0, out);
	follower.compute_child_area(b, 0, out);
	master.scroll_y = 50;
	follower.slave_to_y(&master);
	EXPECT_EQ(follower.scroll_y, 50);
	master.scroll_y = 70;
	follower.compute_child_area(b, 0, out);
	EXPECT_EQ(rect_text(out), "[0,-230,400,170]");
	follower.scroll_by(0, -10);
	EXPECT_EQ(master.scroll_y, 80);
	EXPECT_EQ(follower.get_value(1), 300 - 80);
}

TEST_F(Scrolling, ThumbSizesAndPositions)
{
	fake_src src;
	gui_scroller dummy("", 2, 0, &theme);
	gui_scrollbar bar(0, &src, 0, &dummy);
	EXPECT_EQ(bar.thumb_min, 30);
	EXPECT_EQ(bar.thumb_step, 10);
	EXPECT_EQ(bar.button_len, 8);
	EXPECT_EQ(bar.thickness, 10);
	int w, h;
	bar.minimum_size(w, h);
	EXPECT_EQ(w, 40);
	EXPECT_EQ(h, 10);
	// A track of 200 between the buttons.
	int b[4] = {0, 0, 216, 10}, s[4];
	struct Case {
		float page, range, value;
		int thumb, start;
	} cases[] = {
		{100, 300, 0, 50, 8},
		{100, 300, 300, 50, 158},
		{100, 300, 150, 50, 83},
		{20, 1000, 0, 30, 8},
		{20, 1000, 1000, 30, 178},
		{150, 50, 0, 150, 8},  // 150 exactly: a whole number of steps
		{139, 50, 0, 140, 8},  // 147 rounds down to 30 + 11 steps
	};
	for (const Case& c : cases) {
		src.page = c.page;
		src.range = c.range;
		src.value = c.value;
		ASSERT_EQ(bar.get_splits(b, s), 1);
		EXPECT_EQ(s[0], 8);
		EXPECT_EQ(s[3], 208);
		EXPECT_EQ(s[2] - s[1], c.thumb) << c.page << " " << c.range;
		EXPECT_EQ(s[1], c.start) << c.page << " " << c.range << " " << c.value;
	}
	src.range = 0;
	EXPECT_EQ(bar.get_splits(b, s), 0);

	// A track sheet under 3 pixels leaves the thumb as it comes.
	gfx.images["sc_thin.png"] = {2, 20, 2, 32};
	gui_theme thin = theme;
	thin.scrollbar_h = "sc_thin.png";
	gui_scroller holder("", 2, 0, &thin);
	gui_scrollbar narrow(0, &src, 0, &holder);
	EXPECT_EQ(narrow.thumb_step, 0);
	src.page = 100;
	src.range = 250;
	src.value = 0;
	ASSERT_EQ(narrow.get_splits(b, s), 1);
	EXPECT_EQ(s[2] - s[1], 57);
}

TEST_F(Scrolling, BarPressesByPart)
{
	fake_src src;
	gui_scroller dummy("", 2, 0, &theme);
	gui_scrollbar bar(0, &src, 0, &dummy);
	int b[4] = {0, 0, 216, 10};
	// page 100, range 300, value 150: thumb 83 to 133.
	struct Case {
		int x, part;
		float value;
	} cases[] = {
		{0, 0, 140}, {8, 0, 140}, {9, 1, 50}, {83, 1, 50}, {84, 2, 150}, {133, 2, 150},
		{134, 3, 250}, {208, 3, 250}, {209, 4, 160}, {216, 4, 160},
	};
	for (const Case& c : cases) {
		src.value = 150;
		EXPECT_EQ(bar.click_down(b, c.x, 5, 0), 1);
		EXPECT_EQ(bar.part, c.part) << c.x;
		EXPECT_FLOAT_EQ(src.value, c.value) << c.x;
		bar.click_up(b, c.x, 5, 0);
		EXPECT_EQ(bar.part, -1);
	}
	// Never past the ends.
	src.value = 30;
	bar.click_down(b, 20, 5, 0);
	EXPECT_EQ(src.value, 0);
	src.value = 295;
	bar.click_down(b, 212, 5, 0);
	EXPECT_EQ(src.value, 300);

	// The thumb follows the mouse in proportion to the free track.
	src.value = 150;
	bar.click_down(b, 100, 5, 0);
	ASSERT_EQ(bar.part, 2);
	bar.click_drag(b, 115, 5, 0);
	EXPECT_FLOAT_EQ(src.value, 150 + 300 * 15 / 150.f);
	bar.click_drag(b, 1000, 5, 0);
	EXPECT_FLOAT_EQ(src.value, 300);
	bar.click_up(b, 0, 0, 0);
	// Drags only move the thumb.
	src.value = 150;
	bar.click_down(b, 20, 5, 0);
	bar.click_drag(b, 60, 5, 0);
	EXPECT_FLOAT_EQ(src.value, 50);

	// Nothing to scroll: the thumb fills the track, a press there does nothing.
	src.range = 0;
	src.value = 0;
	src.sets = 0;
	bar.click_down(b, 100, 5, 0);
	EXPECT_EQ(bar.part, 2);
	EXPECT_EQ(src.sets, 0);
	bar.click_down(b, 3, 5, 0);
	EXPECT_EQ(bar.part, 0);
	EXPECT_EQ(src.value, 0);
}

TEST_F(Scrolling, BarsDraw)
{
	fake_src src;
	src.value = 150;
	gui_scroller dummy("", 2, 0, &theme);
	gui_scrollbar h(0, &src, 0, &dummy);
	gui_scrollbar v(1, &src, 1, &dummy);
	int hb[4] = {0, 0, 216, 10};
	h.click_down(hb, 212, 5, 0);  // the end button, pressed
	src.value = 150;
	gfx.calls.clear();
	h.draw(hb, hb);
	auto tex = gfx.of("textured");
	ASSERT_EQ(tex.size(), 4u);
	EXPECT_EQ(tex[0].tex, "sc_btn_h.png");
	EXPECT_EQ(tex[1].tex, "sc_bar_h.png");
	EXPECT_EQ(tex[2].tex, "sc_btn_h.png");
	EXPECT_EQ(tex[3].tex, "sc_bar_h.png");
	auto strips = gfx.of("strip");
	ASSERT_EQ(strips.size(), 9u);
	// The end button's pressed cell: row 1 of 2 (t from 10/32).
	EXPECT_FLOAT_EQ(strips[6].v[0].t, 10 / 32.f);
	EXPECT_FLOAT_EQ(strips[0].v[0].t, 0);
	// The thumb tile from 83 to 133, texels from the second cell.
	auto quads = gfx.of("quads");
	ASSERT_FALSE(quads.empty());
	EXPECT_FLOAT_EQ(quads.front().v[0].x, 83);
	EXPECT_FLOAT_EQ(quads.back().v[2].x, 133);
	EXPECT_FLOAT_EQ(quads.front().v[0].t, 10 / 32.f);

	// Nothing to scroll: buttons and track, no thumb.
	src.range = 0;
	gfx.calls.clear();
	int vb[4] = {0, 0, 10, 216};
	v.draw(vb, vb);
	EXPECT_EQ(gfx.of("textured").size(), 3u);
	EXPECT_TRUE(gfx.of("quads").empty());
}

TEST_F(Scrolling, ControllerLayout)
{
	for (int show_h : {1, 0}) {
		gui_scroll_controller ctl(show_h, 1, 0, "", &theme);
		rec_widget content("content", &log, ctl.get_content_area());
		content.min_w = 500;
		content.min_h = 400;
		ASSERT_EQ(ctl.children.size(), 3u);
		EXPECT_EQ(ctl.children[0], ctl.get_content_area());
		int b[4] = {0, 0, 300, 200};
		int w, h;
		ctl.minimum_size(w, h);
		EXPECT_EQ(w, 510);
		EXPECT_EQ(h, show_h ? 410 : 400);
		int out[4];
		ctl.compute_child_area(b, 0, out);
		EXPECT_EQ(rect_text(out), show_h ? "[0,10,290,200]" : "[0,0,290,200]");
		ctl.compute_child_area(b, 1, out);
		EXPECT_EQ(rect_text(out), show_h ? "[0,0,290,10]" : "[0,0,290,0]");
		ctl.compute_child_area(b, 2, out);
		EXPECT_EQ(rect_text(out), show_h ? "[290,10,300,200]" : "[290,0,300,200]");
		ctl.compute_child_area(b, 3, out);
		EXPECT_EQ(rect_text(out), "[0,0,300,200]");
		gfx.calls.clear();
		ctl.draw(b, b);
		if (show_h) {
			auto strips = gfx.of("strip");
			ASSERT_EQ(strips.size(), 3u);
			// The corner at its natural size against the right and bottom.
			EXPECT_FLOAT_EQ(strips[0].v[0].x, 290);
			EXPECT_FLOAT_EQ(strips[0].v[0].y, 0);
		} else {
			EXPECT_TRUE(gfx.calls.empty());
		}
		// The bars read the scroller through the root's walk.
		gui_root root(&ctl);
		root.set_hierarchy(&ctl, b);
		guit::run_frame(root, {0, 0});        // the first frame lays the scroller out
		guit::run_frame(root, {295, 15, 1});  // the vertical bar's start button
		EXPECT_EQ(root.click_target, ctl.children[2]);
		guit::run_frame(root, {295, 15, 0, 1});
		EXPECT_GT(ctl.get_content_area()->scroll_y, 0);
	}
}

}  // namespace
