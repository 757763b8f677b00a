// qv-test: ui qv_objects
#include <gtest/gtest.h>

#include "objects/ui_turns.h"

namespace {

using uit::Turns;

std::vector<std::string> rows(int n)
{
	std::vector<std::string> v;
	for (int i = 0; i < n; ++i) v.push_back("row" + std::to_string(i));
	return v;
}

TEST(PopupList, RowsOutlineAndFrame)
{
	Turns u(800, 600);
	int sel = 2;
	mbar.mbar_fill_popup(100, 100, 40, rows(5), &sel);
	const menu_struct& m = mbar.menus[mbar_popup_id];
	const int want[5][2] = {{121, 133}, {109, 121}, {97, 109}, {85, 97}, {73, 85}};
	for (int i = 0; i < 5; ++i) {
		EXPECT_EQ(m.items[i].rect.b, want[i][0]) << i;
		EXPECT_EQ(m.items[i].rect.t, want[i][1]) << i;
	}
	EXPECT_EQ(m.rect.b, 76);
	EXPECT_EQ(m.rect.t, 136);
	EXPECT_EQ(m.rect.l, 78);
	EXPECT_EQ(m.rect.r, 124);
	EXPECT_EQ(mbar.open_menu, mbar_popup_id);
	// The frame box: 71 to 135 vertically (box style 20 adds its margins).
	std::vector<btn_draw_op> ops;
	BTN_draw_log = &ops;
	mbar.mbar_draw_menus();
	BTN_draw_log = nullptr;
	float lo = 1e9, hi = -1e9;
	for (const btn_draw_op& o : ops)
		if (o.kind == btn_draw_op::quad) {
			lo = std::min(lo, o.y0);
			hi = std::max(hi, o.y1);
		}
	EXPECT_EQ(lo, 71 - 13);
	EXPECT_EQ(hi, 135 + 2);
	// The shared edge of two rows belongs to the upper one.
	u.move(100, 109);
	EXPECT_EQ(mbar.mbar_select_an_item(), 1);
	EXPECT_EQ(mbar.result_index, 1);
}

TEST(PopupList, MovesIntoTheWindowWithoutTouchingTheValue)
{
	Turns u(800, 600);
	int sel = 0;
	mbar.popup_owner = 77;
	for (int frame = 0; frame < 10; ++frame) mbar.mbar_fill_popup(100, 10, 40, rows(5), &sel);
	EXPECT_EQ(sel, 0);
	const menu_struct& m = mbar.menus[mbar_popup_id];
	EXPECT_GE(m.items[4].rect.b, 0);
	EXPECT_LT(m.items[4].rect.b, 12);
	// Taller than the window: it settles and stops moving.
	Turns small(800, 380);
	mbar.popup_owner = 78;
	sel = 30;
	for (int frame = 0; frame < 40; ++frame) mbar.mbar_fill_popup(100, 200, 40, rows(60), &sel);
	short b = mbar.menus[mbar_popup_id].items[59].rect.b;
	mbar.mbar_fill_popup(100, 200, 40, rows(60), &sel);
	mbar.mbar_fill_popup(100, 200, 40, rows(60), &sel);
	EXPECT_EQ(mbar.menus[mbar_popup_id].items[59].rect.b, b);
	EXPECT_EQ(sel, 30);
}

TEST(PopupList, ReopensAtItsControlAfterBeingMoved)
{
	// A drop-down near the window's bottom: opened on its first item the
	// list moves up to fit; after a pick of the last item it opens again
	// with that item on the control's line, where it fits as it is.
	Turns u(800, 600);
	int index = 0;
	auto draw = [&] { BTN_textlist(300, 10, &index, "a;b;c;d;e", "", ';'); };
	const menu_struct& m = mbar.menus[mbar_popup_id];
	u.down(310, 12);
	u.frame(draw);
	u.up(310, 12);  // a quick click: the list stays open
	for (int i = 0; i < 8; ++i) u.frame(draw);
	ASSERT_EQ(mbar.open_menu, mbar_popup_id);
	EXPECT_GE(m.items[4].rect.b, 0);
	EXPECT_GT(m.items[0].rect.b, 10 - 3);  // moved away from the control
	const mbar_rect last = m.items[4].rect;
	u.down(300, (last.b + last.t) / 2.0f);
	u.frame(draw);
	ASSERT_EQ(index, 4);
	ASSERT_NE(mbar.open_menu, mbar_popup_id);
	u.down(310, 12);
	for (int i = 0; i < 3; ++i) {
		u.frame(draw);
		ASSERT_EQ(mbar.open_menu, mbar_popup_id);
		EXPECT_EQ(m.items[4].rect.b, 10 - 3) << "frame " << i;
		EXPECT_EQ(m.items[4].rect.t, 10 + 9) << "frame " << i;
	}
}

TEST(PopupList, SpecialRowsAndBrokenContracts)
{
	Turns u(800, 600);
	int sel = 1;
	mbar.popup_owner = 5;
	mbar.mbar_fill_popup(100, 300, 40, {"", "-", "=head", "pick"}, &sel);
	const menu_struct& m = mbar.menus[mbar_popup_id];
	for (int i = 0; i < 3; ++i) {
		const mbar_rect& r = m.items[i].rect;
		u.move(100, (r.b + r.t) / 2.0f);
		EXPECT_EQ(mbar.mbar_select_an_item(), 0) << i;
	}
	const mbar_rect& r = m.items[3].rect;
	u.move(100, (r.b + r.t) / 2.0f);
	EXPECT_EQ(mbar.mbar_select_an_item(), 1);
	EXPECT_EQ(mbar.result_owner, 5);
	EXPECT_EQ(mbar.result_index, 3);
	EXPECT_EQ(mbar.popup_owner, 0);
	// No items: the list stays closed. A selection out of range is clamped.
	mbar.popup_owner = 6;
	mbar.mbar_fill_popup(100, 300, 40, {}, &sel);
	EXPECT_EQ(mbar.open_menu, -1);
	EXPECT_EQ(mbar.popup_owner, 0);
	sel = 99;
	mbar.popup_owner = 6;
	mbar.mbar_fill_popup(100, 300, 40, rows(3), &sel);
	EXPECT_EQ(sel, 99);
	EXPECT_EQ(mbar.menus[mbar_popup_id].items[2].rect.b, 297);  // drawn as if the last row were chosen
}

TEST(PopupList, PressOutsideClosesAndReleaseRule)
{
	Turns u(800, 600);
	int sel = 0;
	mbar.popup_owner = 9;
	mbar.mbar_fill_popup(100, 300, 40, rows(3), &sel);
	u.up(500, 500);  // a late release over nothing keeps it open
	EXPECT_EQ(mbar.open_menu, mbar_popup_id);
	u.down(500, 500);
	EXPECT_EQ(mbar.open_menu, -1);
	EXPECT_EQ(mnw.clicked[0], 1);  // the press still reaches the control there
}

}  // namespace
