// qv-test: ui qv_GUI qv_objects
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "gui_rig.h"
#include "testsupport/qvtest.h"

namespace {

using guit::rec_widget;
using guit::rect_text;
using strings = std::vector<std::string>;

std::string area(gui_widget& w, const int* b, int index)
{
	int out[4];
	w.compute_child_area(b, index, out);
	return rect_text(out);
}

class Containers : public ::testing::Test {
protected:
	void SetUp() override
	{
		popup_focus = defer_popup_focus = nullptr;
		gfx.images["pk_bk.png"] = {120, 70, 128, 128};
		gfx.images["dc_hdr.png"] = {100, 17, 128, 32};
		gfx.images["dc_tri.png"] = {12, 48, 16, 64};
		gfx.images["sp_v.png"] = {6, 30, 8, 32};
		gfx.images["sp_h.png"] = {30, 8, 32, 8};
		theme = g_pln_theme;
		theme.disclosure = "dc_tri.png";
		theme.splitter_v = "sp_v.png";
		theme.splitter_h = "sp_h.png";
	}
	rec_widget* leaf(const std::string& name, gui_widget* parent, int w, int h)
	{
		owned.emplace_back(new rec_widget(name, &log, parent));
		owned.back()->min_w = w;
		owned.back()->min_h = h;
		return owned.back().get();
	}
	guit::rec_gfx gfx;
	gui_theme theme;
	strings log;
	std::vector<std::unique_ptr<rec_widget>> owned;
};

TEST_F(Containers, PackerLayouts)
{
	gui_packer fills("", 0, &theme);
	leaf("a", &fills, 10, 20);
	leaf("b", &fills, 30, 5);
	int w, h;
	fills.minimum_size(w, h);
	EXPECT_EQ(w, 40);
	EXPECT_EQ(h, 25);
	int b[4] = {0, 0, 300, 50};
	EXPECT_EQ(area(fills, b, 0), "[0,0,300,50]");
	EXPECT_EQ(area(fills, b, 1), "[0,0,300,50]");

	gui_packer p("", 0, &theme);
	leaf("l", &p, 100, 10);
	leaf("f", &p, 5, 5);
	p.set_pack_position(0, gui_packer::side_left);
	EXPECT_EQ(area(p, b, 0), "[0,0,100,50]");
	EXPECT_EQ(area(p, b, 1), "[100,0,300,50]");

	gui_packer c("", 0, &theme);
	leaf("c", &c, 11, 11);
	c.set_pack_position(0, gui_packer::side_center);
	int sq[4] = {0, 0, 100, 100};
	EXPECT_EQ(area(c, sq, 0), "[44,44,55,55]");

	// Every side in turn, each taking from what the earlier ones left.
	gui_packer all("", 0, &theme);
	leaf("L", &all, 10, 7);
	leaf("B", &all, 8, 12);
	leaf("R", &all, 20, 9);
	leaf("T", &all, 6, 15);
	leaf("F", &all, 1, 1);
	gui_packer::side_t sides[] = {gui_packer::side_left, gui_packer::side_bottom, gui_packer::side_right,
		gui_packer::side_top, gui_packer::side_fill};
	for (int i = 0; i < 5; ++i) all.set_pack_position(i, sides[i]);
	int big[4] = {0, 0, 100, 80};
	EXPECT_EQ(area(all, big, 0), "[0,0,10,80]");
	EXPECT_EQ(area(all, big, 1), "[10,0,100,12]");
	EXPECT_EQ(area(all, big, 2), "[80,12,100,80]");
	EXPECT_EQ(area(all, big, 3), "[10,65,80,80]");
	EXPECT_EQ(area(all, big, 4), "[10,12,80,65]");
	all.minimum_size(w, h);
	EXPECT_EQ(w, 10 + 20 + 1);
	EXPECT_EQ(h, 7 + 12 + 15 + 1);
	// Too little space: later children get negative sizes, not shrunk ones.
	int small[4] = {0, 0, 20, 20};
	EXPECT_EQ(area(all, small, 4), "[10,12,0,5]");

	// A background's natural size counts unless it is flooded.
	for (int mode : {0, 1, 2, 3}) {
		gui_packer bk("pk_bk.png", mode, &theme);
		leaf("x", &bk, 10, 100);
		bk.minimum_size(w, h);
		EXPECT_EQ(w, mode == 3 ? 10 : 120) << mode;
		EXPECT_EQ(h, 100) << mode;
	}
}

TEST_F(Containers, FlexiPanelHangsFromTheTop)
{
	gui_flexi_container f(&theme);
	leaf("a", &f, 50, 20);
	leaf("b", &f, 80, 10);
	int w, h;
	f.minimum_size(w, h);
	EXPECT_EQ(w, 110);
	EXPECT_EQ(h, 50);
	int b[4] = {0, 0, 200, 300};
	EXPECT_EQ(area(f, b, 0), "[15,265,185,285]");
	EXPECT_EQ(area(f, b, 1), "[15,265,185,285]");
	f.draw(b, b);
	auto panels = gfx.of("subwin");
	ASSERT_EQ(panels.size(), 1u);
	EXPECT_EQ(panels[0].tex, "18");
	EXPECT_EQ(panels[0].n, (std::array<float, 4>{0, 250, 200, 50}));
	gui_flexi_container empty(&theme);
	empty.minimum_size(w, h);
	EXPECT_EQ(w, 30);
	EXPECT_EQ(h, 30);
}

TEST_F(Containers, DisclosureOpensAndCloses)
{
	int open = 0;
	gui_disclosure d("Section", "dc_hdr.png", 0, &open, &theme);
	leaf("a", &d, 30, 10);
	leaf("b", &d, 40, 20);
	int w, h;
	d.minimum_size(w, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 17);
	int b[4] = {0, 0, 100, 100};
	EXPECT_EQ(area(d, b, 0), "[0,83,100,83]");
	EXPECT_EQ(area(d, b, 1), "[0,83,100,83]");

	// The triangle's edges: x in (left + 5, left + 4 + width], y strictly
	// inside the header.
	struct {
		int x, y, toggles;
	} presses[] = {{5, 90, 0}, {6, 90, 1}, {16, 90, 1}, {17, 90, 0}, {10, 83, 0}, {10, 84, 1}, {10, 100, 0}};
	for (auto p : presses) {
		int before = open;
		EXPECT_EQ(d.click_down(b, p.x, p.y, 0), p.toggles) << p.x << "," << p.y;
		EXPECT_EQ(open != before, p.toggles != 0) << p.x << "," << p.y;
	}
	open = 1;
	d.minimum_size(w, h);
	EXPECT_EQ(w, 40);
	EXPECT_EQ(h, 30 + 17);
	// Stacked upwards from the bottom; extra height stays under the header.
	EXPECT_EQ(area(d, b, 0), "[0,0,100,10]");
	EXPECT_EQ(area(d, b, 1), "[0,10,100,30]");

	// Drawing: header band, the triangle's row, then the title in 113.
	for (int state : {1, 0}) {
		open = state;
		gfx.calls.clear();
		d.draw(b, b);
		auto tex = gfx.of("textured");
		ASSERT_EQ(tex.size(), 2u);
		EXPECT_EQ(tex[0].tex, "dc_hdr.png");
		EXPECT_EQ(tex[1].tex, "dc_tri.png");
		auto strips = gfx.of("strip");
		ASSERT_EQ(strips.size(), 6u);
		// The triangle cell at its natural width from left + 5, row 0 open,
		// 2 closed (of four, 12 texels each of 64).
		EXPECT_FLOAT_EQ(strips[3].v[0].x, 5);
		EXPECT_FLOAT_EQ(strips[3].v[0].t, (state ? 0 : 24) / 64.f);
		auto text = gfx.of("text");
		ASSERT_EQ(text.size(), 1u);
		EXPECT_EQ(text[0].text, "Section");
		EXPECT_EQ(text[0].tex, "113");
		EXPECT_EQ(text[0].n[0], 22);
		EXPECT_EQ(text[0].n[1], 88);
		EXPECT_EQ(text[0].n[2], 97);
	}
}

class Splitter : public Containers {
protected:
	// Two panes of minimum 20 x 20 in a splitter of the given direction.
	gui_splitter_widget* make(int stacked)
	{
		sp.reset(new gui_splitter_widget(stacked, &shown1, &shown2, &split, &theme));
		one = leaf("one", sp.get(), 20, 20);
		two = leaf("two", sp.get(), 20, 20);
		return sp.get();
	}
	int shown1 = 1, shown2 = 1;
	float split = 100;
	std::unique_ptr<gui_splitter_widget> sp;
	rec_widget *one = nullptr, *two = nullptr;
};

TEST_F(Splitter, ClampsToTheLimits)
{
	struct Case {
		int stacked, span;
		float split;
		int limits[4];
		float want;
	} cases[] = {
		{0, 300, 350, {0, 999999, 0, 999999}, 294},
		{0, 300, 250, {50, 999999, 100, 999999}, 194},
		{0, 300, 10, {50, 999999, 100, 999999}, 50},
		{0, 300, 120, {50, 999999, 100, 999999}, 120},
		{0, 300, 120, {0, 60, 0, 999999}, 60},
		{0, 300, 10, {0, 999999, 0, 200}, 94},
		// Limits that cannot both hold: the first pane's lower one wins.
		{0, 300, 10, {200, 999999, 200, 999999}, 200},
		{1, 100, 99, {0, 999999, 0, 999999}, 92},
	};
	for (const Case& c : cases) {
		make(c.stacked);
		split = c.split;
		sp->set_limits(c.limits[0], c.limits[1], c.limits[2], c.limits[3]);
		int b[4] = {0, 0, c.stacked ? 50 : c.span, c.stacked ? c.span : 50};
		int out[4];
		sp->compute_child_area(b, 0, out);
		EXPECT_EQ(split, c.want) << c.split;
	}
	make(0);
	int w, h;
	sp->minimum_size(w, h);
	EXPECT_EQ(w, 46);
	EXPECT_EQ(h, 20);
	make(1);
	sp->minimum_size(w, h);
	EXPECT_EQ(w, 20);
	EXPECT_EQ(h, 48);
}

TEST_F(Splitter, PanesShownAndHidden)
{
	make(0);
	int b[4] = {10, 20, 310, 70};
	EXPECT_EQ(area(*sp, b, 0), "[10,20,110,70]");
	EXPECT_EQ(area(*sp, b, 1), "[116,20,310,70]");
	shown2 = 0;
	EXPECT_FALSE(sp->has_c2());
	EXPECT_EQ(area(*sp, b, 0), "[10,20,310,70]");
	EXPECT_EQ(area(*sp, b, 1), "[10,20,10,20]");
	gfx.calls.clear();
	sp->draw(b, b);
	EXPECT_TRUE(gfx.calls.empty());  // no bar
	// The old bar position belongs to the first pane now.
	EXPECT_EQ(sp->try_click_recursive(b, 112, 40, 0), one);
	// A pane of minimum 0 x 0 counts as hidden whatever its flag.
	shown2 = 1;
	two->min_w = two->min_h = 0;
	EXPECT_FALSE(sp->has_c2());
	EXPECT_EQ(area(*sp, b, 0), "[10,20,310,70]");
	two->min_h = 1;
	EXPECT_TRUE(sp->has_c2());
}

TEST_F(Splitter, GrabZoneDoubleClickAndRelease)
{
	make(0);
	int b[4] = {0, 0, 300, 50};
	gui_root root(sp.get());
	root.set_hierarchy(sp.get(), b);
	// The bar runs from 100 to 106; 3 pixels more on each side grab it.
	struct {
		float x;
		bool grabs;
	} presses[] = {{96, false}, {97, true}, {103, true}, {109, true}, {110, false}};
	for (auto p : presses) {
		log.clear();
		guit::run_frame(root, {p.x, 10, 1});
		EXPECT_EQ(root.click_target == sp.get(), p.grabs) << p.x;
		EXPECT_EQ(sp->dragging, p.grabs ? 1 : 0) << p.x;
		guit::run_frame(root, {p.x, 10, 0, 1});
		EXPECT_EQ(split, 100) << p.x;
	}

	// Dragged 10 pixels, released 2 further: 12 in all.
	guit::run_frame(root, {103, 10, 1});
	guit::run_frame(root, {113, 10, 0, 0, 1});
	EXPECT_EQ(split, 110);
	guit::run_frame(root, {115, 10, 0, 1});
	EXPECT_EQ(split, 112);
	EXPECT_EQ(sp->dragging, 0);

	// Double-clicks swap with the remembered split: first to 0 (clamped).
	sp->set_limits(30, 999999, 0, 999999);
	guit::run_frame(root, {113, 10, 1, 0, 0, 0, 0, 1});
	EXPECT_EQ(split, 30);  // 0, then the frame's own layout clamps it
	EXPECT_EQ(sp->saved_split, 112);
	EXPECT_EQ(sp->dragging, 0);
	guit::run_frame(root, {113, 10, 0, 1});
	EXPECT_EQ(split, 30);
	guit::run_frame(root, {33, 10, 1, 0, 0, 0, 0, 1});
	EXPECT_EQ(split, 112);
	EXPECT_EQ(sp->saved_split, 30);
	guit::run_frame(root, {33, 10, 0, 1});
	EXPECT_EQ(split, 112);

	// The bar: its image at natural width from the bar's start, full height;
	// the resize cursor while the mouse is over the zone.
	gfx.calls.clear();
	mnw.cursor_kind = 0;
	mnw.mouse_x = 111;
	mnw.mouse_y = 25;
	sp->draw(b, b);
	EXPECT_EQ(mnw.cursor_kind, 24);
	auto strips = gfx.of("strip");
	ASSERT_EQ(strips.size(), 3u);
	EXPECT_FLOAT_EQ(strips[0].v[0].x, 112);
	EXPECT_FLOAT_EQ(strips[0].v[6].x, 118);
	EXPECT_FLOAT_EQ(strips[2].v[1].y, 50);
	mnw.cursor_kind = 0;
	mnw.mouse_x = 150;
	sp->draw(b, b);
	EXPECT_EQ(mnw.cursor_kind, 0);
}

class Floating : public Containers {
protected:
	void SetUp() override
	{
		Containers::SetUp();
		mgr.reset(new gui_floating_win_mgr(&theme));
		a.reset(new gui_floating_window(mgr.get()));
		b.reset(new gui_floating_window(mgr.get()));
	}
	std::string pos(gui_widget* w)
	{
		gui_pos_data& p = mgr->pos_of(w);
		int r[4] = {p.left, p.bottom, p.right, p.top};
		return rect_text(r);
	}
	std::unique_ptr<gui_floating_win_mgr> mgr;
	std::unique_ptr<gui_floating_window> a, b;
	int bounds[4] = {0, 0, 500, 400};
};

TEST_F(Floating, CornersInTheirOrder)
{
	EXPECT_EQ(pos(a.get()), "[0,0,200,200]");
	struct {
		int l, bo, r, t, x, y, corner;
	} cases[] = {
		{0, 0, 200, 200, 200, 200, 2},
		{0, 0, 200, 200, 0, 0, 0},
		{0, 0, 200, 200, 10, 190, 1},
		{0, 0, 200, 200, 190, 10, 3},
		{0, 0, 200, 200, 189, 10, -1},
		{0, 0, 200, 200, 100, 195, -1},
		// Smaller than 20 x 20: the corners overlap, the order decides.
		{0, 0, 15, 15, 5, 5, 2},
		{0, 0, 15, 15, 2, 2, 0},
		{0, 0, 15, 15, 2, 13, 1},
		{0, 0, 15, 15, 13, 2, 3},
	};
	for (auto c : cases) {
		mgr->pos_of(a.get()) = {c.l, c.bo, c.r, c.t};
		int corner = -1;
		bool hit = mouse_grab_corner_wrap(mgr.get(), c.x, c.y, 0, &corner);
		EXPECT_EQ(hit, c.corner >= 0) << c.x << "," << c.y;
		EXPECT_EQ(corner, c.corner) << c.x << "," << c.y;
	}
}

TEST_F(Floating, PressesResizeMoveAndRaise)
{
	mgr->pos_of(b.get()) = {300, 0, 500, 200};
	// The top-right pixel is in the title bar too, but resizes.
	EXPECT_EQ(mgr->click_down(bounds, 200, 200, 0), 1);
	EXPECT_EQ(mgr->mode, 2);
	EXPECT_EQ(mgr->corner, 2);
	mgr->click_up(bounds, 200, 200, 0);

	// The bottom-left corner dragged past the minimum (80 x 80).
	mgr->click_down(bounds, 2, 2, 0);
	EXPECT_EQ(mgr->corner, 0);
	mgr->click_drag(bounds, 190, 190, 0);
	EXPECT_EQ(pos(a.get()), "[120,120,200,200]");
	mgr->click_drag(bounds, -30, -40, 0);
	EXPECT_EQ(pos(a.get()), "[-30,-40,200,200]");
	mgr->click_up(bounds, 0, 0, 0);
	EXPECT_EQ(mgr->mode, 0);
	EXPECT_EQ(mgr->drag_win, nullptr);
	mgr->pos_of(a.get()) = {0, 0, 200, 200};
	// The other corners follow the mouse itself.
	mgr->click_down(bounds, 195, 5, 0);
	EXPECT_EQ(mgr->corner, 3);
	mgr->click_drag(bounds, 250, -10, 0);
	EXPECT_EQ(pos(a.get()), "[0,-10,250,200]");
	mgr->click_up(bounds, 0, 0, 0);
	mgr->pos_of(a.get()) = {0, 0, 200, 200};

	// A move by the title bar keeps the size exactly, even off the manager.
	mgr->click_down(bounds, 50, 190, 0);
	EXPECT_EQ(mgr->mode, 1);
	EXPECT_EQ(mgr->grab_dx, 50);
	EXPECT_EQ(mgr->grab_dy, 190);
	mgr->click_drag(bounds, 460, 390, 0);
	EXPECT_EQ(pos(a.get()), "[410,200,610,400]");
	// Its area is cut at the manager's right and top only.
	EXPECT_EQ(area(*mgr, bounds, 0), "[410,200,500,380]");
	mgr->click_up(bounds, 0, 0, 0);
	mgr->set_window_pos(a.get(), -50, -60);
	EXPECT_EQ(area(*mgr, bounds, 0), "[-50,-60,150,120]");
	mgr->set_window_pos(a.get(), 0, 0);

	// A press in a back window's content raises it without a drag; from
	// then on its content is offered presses first.
	EXPECT_EQ(mgr->children[0], a.get());
	EXPECT_EQ(mgr->click_down(bounds, 400, 100, 0), 1);
	EXPECT_EQ(mgr->children[0], b.get());
	EXPECT_EQ(mgr->mode, 0);
	EXPECT_EQ(mgr->drag_win, nullptr);
	rec_widget* inner = leaf("inner", b.get(), 10, 10);
	EXPECT_EQ(mgr->try_click_recursive(bounds, 400, 100, 0), inner);
	EXPECT_EQ(guit::only(log, "inner:down"), strings{"inner:down 400,100 b0 [300,0,500,180]"});
	// Outside every window nothing happens.
	EXPECT_EQ(mgr->click_down(bounds, 250, 300, 0), 0);
	EXPECT_EQ(mgr->try_click_recursive(bounds, 600, 300, 0), nullptr);
	int w, h;
	mgr->minimum_size(w, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
}

TEST_F(Floating, DrawingFillsAndMarkers)
{
	mgr->pos_of(b.get()) = {300, 0, 500, 200};
	mgr->draw(bounds, bounds);
	auto colours = gfx.of("color");
	ASSERT_EQ(colours.size(), 2u);
	EXPECT_EQ(colours[0].n, (std::array<float, 4>{0.3f, 0.6f, 0.1f, 0.5f}));
	EXPECT_EQ(colours[1].n, (std::array<float, 4>{0, 0, 0, 0.5f}));
	auto q = gfx.of("quads");
	ASSERT_EQ(q.size(), 2u);
	EXPECT_FLOAT_EQ(q[1].v[0].x, 300);
	EXPECT_FLOAT_EQ(q[1].v[2].y, 200);

	// While resizing, the corner's marker follows its window's fill.
	mgr->click_down(bounds, 302, 2, 0);
	EXPECT_EQ(mgr->children[0], b.get());
	gfx.calls.clear();
	mgr->draw(bounds, bounds);
	auto tris = gfx.of("tris");
	ASSERT_EQ(tris.size(), 1u);
	EXPECT_FLOAT_EQ(tris[0].v[0].x, 300);
	EXPECT_FLOAT_EQ(tris[0].v[1].y, 20);
	EXPECT_FLOAT_EQ(tris[0].v[2].x, 320);
	// Hovering while a drag runs takes the hover and draws nothing.
	gfx.calls.clear();
	EXPECT_EQ(mgr->hover(bounds, 2, 2), 1);
	EXPECT_TRUE(gfx.calls.empty());
	mgr->click_up(bounds, 0, 0, 0);
	EXPECT_EQ(mgr->hover(bounds, 2, 198), 0);
	tris = gfx.of("tris");
	ASSERT_EQ(tris.size(), 1u);
	EXPECT_FLOAT_EQ(tris[0].v[0].y, 200);  // corner 1: (left, top) first
	EXPECT_EQ(gfx.of("color")[0].n, (std::array<float, 4>{1, 0, 0, 0.8f}));

	// A floating window hands its children its whole bounds.
	int wb[4] = {5, 6, 7, 8}, out[4];
	a->compute_child_area(wb, 0, out);
	EXPECT_EQ(rect_text(out), "[5,6,7,8]");
}

TEST_F(Floating, MovingAStrangerIsAnInternalError)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		gui_floating_window stranger(&theme);
		mgr->set_window_pos(&stranger, 10, 10);
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("contains_child(this, win)"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("set_window_pos"), std::string::npos);
	EXPECT_EQ(r.out.find("returned"), std::string::npos);
	EXPECT_NE(qvt::read_file(dir / "log.txt").find("(GUI_containers:765)"), std::string::npos);
}

}  // namespace
