// qv-test: ui qv_GUI qv_objects
#include <gtest/gtest.h>

#include "Quorvex/objects/wins.h"
#include "gui_rig.h"

namespace {

using guit::frame;
using guit::rec_widget;
using guit::run_frame;
using strings = std::vector<std::string>;

class Dispatch : public ::testing::Test {
protected:
	void SetUp() override
	{
		popup_focus = defer_popup_focus = nullptr;
		mnw.wheel_clicks = 0;
	}
	void TearDown() override { popup_focus = defer_popup_focus = nullptr; }
	guit::rec_gfx gfx;
	strings log;
};

TEST_F(Dispatch, RootTakesTheWindowLessItsTitle)
{
	wins.dlg_w = 640.7f;
	wins.dlg_h = 480;
	rec_widget top("top", &log, &g_pln_theme);
	gui_root root(&top);
	EXPECT_EQ(guit::rect_text(root.bounds), "[0,0,640,462]");
	EXPECT_EQ(root.click_target, nullptr);
	EXPECT_EQ(root.drag_payload, nullptr);
}

TEST_F(Dispatch, CornerPixelClicksButDoesNotHover)
{
	rec_widget top("top", &log, &g_pln_theme);
	rec_widget child("child", &log, &top);
	top.child_rects = {{10, 10, 50, 50}};
	child.take_hover = 1;
	child.log_hover = top.log_hover = 1;
	int b[4] = {0, 0, 100, 100};
	gui_root root(&top);
	root.set_hierarchy(&top, b);

	run_frame(root, {50, 50, 1});
	EXPECT_EQ(guit::only(log, "child:down"), strings{"child:down 50,50 b0 [10,10,50,50]"});
	EXPECT_EQ(root.click_target, &child);
	// The same pixel is outside for hovering: the top widget is asked.
	EXPECT_TRUE(guit::only(log, "child:hover").empty());
	EXPECT_EQ(guit::only(log, "top:hover"), strings{"top:hover 50,50"});
	log.clear();
	run_frame(root, {49.9f, 49.9f});
	EXPECT_EQ(guit::only(log, "child:hover"), strings{"child:hover 49,49"});
	EXPECT_TRUE(guit::only(log, "top:hover").empty());

	// Held: drags to the target with its bounds; the release ends it.
	log.clear();
	run_frame(root, {70, 80, 0, 0, 1});
	run_frame(root, {71, 81, 0, 1, 0});
	EXPECT_EQ(guit::only(log, "child:drag"), strings{"child:drag 70,80 [10,10,50,50]"});
	EXPECT_EQ(guit::only(log, "child:up"), strings{"child:up 71,81 [10,10,50,50]"});
	EXPECT_EQ(root.click_target, nullptr);
	// Outside the root no one gets the press.
	log.clear();
	run_frame(root, {101, 50, 1});
	EXPECT_TRUE(guit::only(log, "child:down").empty());
	EXPECT_TRUE(guit::only(log, "top:down").empty());
}

TEST_F(Dispatch, PopupFocusIsOfferedPressesFirst)
{
	rec_widget top("top", &log, &g_pln_theme);
	rec_widget panel("panel", &log, &top);
	rec_widget pop("pop", &log, &panel);
	top.child_rects = {{20, 20, 120, 120}};
	panel.child_rects = {{50, 50, 300, 300}};
	int b[4] = {0, 0, 200, 200};
	gui_root root(&top);
	root.set_hierarchy(&top, b);

	take_popup_focus(&pop);
	EXPECT_EQ(popup_focus, nullptr);  // from the end of the next frame
	run_frame(root, {0, 0});
	EXPECT_EQ(popup_focus, &pop);

	// Drawn last, above the rest, clipped by its ancestors.
	auto boxes = gfx.of("scissors");
	ASSERT_EQ(boxes.size(), 3u);
	EXPECT_EQ(boxes[0].n, (std::array<float, 4>{0, 0, 200, 200}));
	EXPECT_EQ(boxes[1].n, (std::array<float, 4>{20, 20, 100, 100}));
	EXPECT_EQ(boxes[2].n, (std::array<float, 4>{50, 50, 70, 70}));
	EXPECT_EQ(gfx.calls.back().op, "scissors_end");
	EXPECT_EQ(log.back(), "pop:draw [50,50,300,300] [50,50,120,120]");

	// It takes a press with its drilled bounds.
	log.clear();
	run_frame(root, {60, 60, 1});
	EXPECT_EQ(guit::only(log, "pop:down"), strings{"pop:down 60,60 b0 [50,50,300,300]"});
	EXPECT_EQ(root.click_target, &pop);
	run_frame(root, {60, 60, 0, 1});

	// Declined: the tree gets the press as usual (the popup again, then
	// its parent, which takes it).
	pop.take_click = 0;
	log.clear();
	run_frame(root, {30, 30, 1});
	EXPECT_EQ(guit::only(log, "pop:down"), strings{"pop:down 30,30 b0 [50,50,300,300]"});
	EXPECT_EQ(guit::only(log, "panel:down"), strings{"panel:down 30,30 b0 [20,20,120,120]"});
	EXPECT_EQ(root.click_target, &panel);
	run_frame(root, {30, 30, 0, 1});

	// A change: the old widget hears it at once, but keeps the focus (and
	// the first offer) until the frame ends.
	log.clear();
	take_popup_focus(&panel);
	EXPECT_EQ(log, strings{"pop:lose_popup"});
	run_frame(root, {60, 60, 1});
	EXPECT_EQ(log[1], "pop:down 60,60 b0 [50,50,300,300]");
	EXPECT_EQ(popup_focus, &panel);
	run_frame(root, {60, 60, 0, 1});

	// Losing it: only for the widget that has it.
	log.clear();
	lose_popup_focus(&pop);
	EXPECT_TRUE(log.empty());
	lose_popup_focus(&panel);
	EXPECT_EQ(log, strings{"panel:lose_popup"});
	run_frame(root, {0, 0});
	EXPECT_EQ(popup_focus, nullptr);
}

TEST_F(Dispatch, DragsEnterMoveLeaveAndDrop)
{
	rec_widget top("top", &log, &g_pln_theme);
	rec_widget a("a", &log, &top);
	rec_widget b("b", &log, &top);
	top.child_rects = {{0, 0, 100, 100}, {100, 0, 200, 100}};
	int bounds[4] = {0, 0, 200, 100};
	gui_root root(&top);
	root.set_hierarchy(&top, bounds);
	guit::rec_drag payload(&log);
	payload.log_draw = 1;
	a.start_drag = &payload;
	b.enter_answer = 1;
	b.within_answer = 1;

	struct Case {
		int drop_answer;
		float end_x;
		strings tail;
	} cases[] = {
		{1, 150, {"b:drop 150,10", "payload:accepted", "payload:finished"}},
		{0, 150, {"b:drop 150,10", "payload:refused", "payload:finished"}},
		// Back over a, whose answer was 0: it hears leave, the payload only
		// that the drag is over.
		{1, 50, {"b:leave 50,10", "a:enter 50,10", "a:leave 50,10", "payload:finished"}},
		// Outside the root: the old target hears leave; no one gets a drop.
		{1, 250, {"b:leave 250,10", "payload:finished"}},
	};
	for (const Case& c : cases) {
		log.clear();
		b.drop_answer = c.drop_answer;
		run_frame(root, {10, 10, 1});
		EXPECT_EQ(root.drag_payload, &payload);
		EXPECT_EQ(root.click_target, nullptr);  // the starter gets no drag or release
		run_frame(root, {20, 10, 0, 0, 1});
		run_frame(root, {30, 10, 0, 0, 1});
		run_frame(root, {150, 10, 0, 0, 1});
		run_frame(root, {160, 10, 0, 0, 1});
		if (c.end_x != 150) run_frame(root, {c.end_x, 10, 0, 0, 1});
		run_frame(root, {c.end_x, 10, 0, 1});
		strings want = {"a:down 10,10 b0 [0,0,100,100]", "payload:draw 10,10 0", "a:enter 20,10",
			"payload:draw 20,10 0", "a:within 30,10", "payload:draw 30,10 0", "a:leave 150,10", "b:enter 150,10",
			"payload:draw 150,10 1", "b:within 160,10", "payload:draw 160,10 1"};
		strings got;
		for (const std::string& s : log)
			if (s.find(":draw [") == std::string::npos && s.find("hover") == std::string::npos) got.push_back(s);
		strings head(got.begin(), got.begin() + std::min(got.size(), want.size()));
		EXPECT_EQ(head, want) << c.end_x;
		strings rest;
		for (size_t i = want.size(); i < got.size(); ++i)
			if (got[i].compare(0, 13, "payload:draw ") != 0) rest.push_back(got[i]);
		EXPECT_EQ(rest, c.tail) << c.end_x << " " << c.drop_answer;
		EXPECT_EQ(root.drag_payload, nullptr);
		// A drag's end leaves no target behind for the next one.
		EXPECT_EQ(root.drop_target, nullptr);
		EXPECT_EQ(root.target_accepts, 0);
		EXPECT_TRUE(guit::only(log, "a:drag").empty());
		EXPECT_TRUE(guit::only(log, "a:up").empty());
	}
}

TEST_F(Dispatch, DragOutsideAPressEndsAtOnce)
{
	guit::rec_drag payload(&log);
	gui_do_drag(&payload);
	EXPECT_EQ(log, strings{"payload:finished"});
	rec_widget top("top", &log, &g_pln_theme);
	gui_root root(&top);
	int b[4] = {0, 0, 10, 10};
	root.set_hierarchy(&top, b);
	EXPECT_EQ(root.drag_payload, nullptr);
	EXPECT_EQ(drag_mgr, nullptr);
}

TEST_F(Dispatch, WheelGoesToTheDeepestTakerAndIsAlwaysCleared)
{
	rec_widget top("top", &log, &g_pln_theme);
	rec_widget child("child", &log, &top);
	top.child_rects = {{0, 0, 50, 50}};
	int b[4] = {0, 0, 100, 100};
	gui_root root(&top);
	root.set_hierarchy(&top, b);

	run_frame(root, {10.5f, 10.5f, 0, 0, 0, 0, -2});
	EXPECT_EQ(guit::only(log, "child:wheel"), strings{"child:wheel -2 10,10"});
	EXPECT_EQ(guit::only(log, "top:wheel"), strings{"top:wheel -2 10,10"});  // the child declined
	EXPECT_EQ(mnw.wheel_clicks, 0);
	log.clear();
	child.take_wheel = 1;
	run_frame(root, {10, 10, 0, 0, 0, 0, 1});
	EXPECT_EQ(guit::only(log, "top:wheel"), strings{});
	// The wheel test is half-open on the unrounded position.
	log.clear();
	run_frame(root, {49.99f, 10, 0, 0, 0, 0, 1});
	EXPECT_EQ(guit::only(log, "child:wheel").size(), 1u);
	log.clear();
	run_frame(root, {50.0f, 10, 0, 0, 0, 0, 1});
	EXPECT_TRUE(guit::only(log, "child:wheel").empty());
	// No tree at all: still cleared.
	gui_root empty(nullptr);
	empty.set_hierarchy(nullptr, b);
	run_frame(empty, {10, 10, 0, 0, 0, 0, 4});
	EXPECT_EQ(mnw.wheel_clicks, 0);
}

TEST_F(Dispatch, ClippedChildrenAreNeitherDrawnNorOffered)
{
	rec_widget top("top", &log, &g_pln_theme);
	rec_widget panel("panel", &log, &top);
	rec_widget part("part", &log, &panel);
	rec_widget gone("gone", &log, &panel);
	rec_widget deep("deep", &log, &gone);
	top.child_rects = {{0, 0, 100, 100}};
	panel.child_rects = {{90, 90, 150, 150}, {120, 0, 150, 50}};
	int b[4] = {0, 0, 300, 300};
	gui_root root(&top);
	root.set_hierarchy(&top, b);
	run_frame(root, {0, 0});
	auto boxes = gfx.of("scissors");
	ASSERT_EQ(boxes.size(), 3u);
	EXPECT_EQ(boxes[2].n, (std::array<float, 4>{90, 90, 10, 10}));
	EXPECT_EQ(guit::only(log, "part:draw"), strings{"part:draw [90,90,150,150] [90,90,100,100]"});
	EXPECT_TRUE(guit::only(log, "gone:").empty());
	EXPECT_TRUE(guit::only(log, "deep:").empty());
	// Children are drawn after their parent, the first child last.
	EXPECT_EQ(log[0].compare(0, 8, "top:draw"), 0);
	// A press on the hidden child's spot falls outside its parent.
	log.clear();
	run_frame(root, {130, 10, 1});
	EXPECT_TRUE(guit::only(log, "gone:").empty());
	EXPECT_EQ(guit::only(log, "top:down").size(), 1u);
}

TEST_F(Dispatch, BoundsOfAnyWidget)
{
	rec_widget top("top", &log, &g_pln_theme);
	rec_widget panel("panel", &log, &top);
	rec_widget leaf("leaf", &log, &panel);
	top.child_rects = {{10, 10, 90, 90}};
	panel.child_rects = {{0, 50, 200, 60}};
	int b[4] = {0, 0, 100, 100};
	gui_root root(&top);
	root.set_hierarchy(&top, b);
	int out[4];
	root.get_widget_bounds(&leaf, out);
	EXPECT_EQ(guit::rect_text(out), "[0,50,200,60]");
	int db[4] = {0, 0, 100, 100}, dv[4] = {0, 0, 100, 100};
	drill_to_bounds(&leaf, db, dv);
	EXPECT_EQ(guit::rect_text(db), "[0,50,200,60]");
	EXPECT_EQ(guit::rect_text(dv), "[10,50,90,60]");
	EXPECT_TRUE(contains_child(&panel, &leaf));
	EXPECT_FALSE(contains_child(&top, &leaf));
	// Widgets take their parent's theme.
	EXPECT_EQ(leaf.theme, &g_pln_theme);
}

}  // namespace
