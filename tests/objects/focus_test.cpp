// qv-test: ui qv_objects
#include <gtest/gtest.h>

#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/wins.h"

namespace {

enum { down = 8, up = 16, shift = 1, ctrl = 4 };

// Four controls drawn in this order, each with its own queue.
struct Ring {
	BTN_key_queue q[4];
	int masks[4] = {focus_mask_field, focus_mask_list, focus_mask_number, static_cast<int>(focus_tab) | static_cast<int>(focus_mask_field)};
	int ids[4] = {101, 202, 303, 404};
	void draw(int count = 4)
	{
		BTN_begin_focus_ring();
		for (int i = 0; i < count; ++i) q[i].register_focus(ids[i], masks[i], 0);
	}
	int queued(int i) const { return q[i].count; }
};

class Dispatch : public ::testing::Test {
protected:
	void SetUp() override
	{
		wins.cur_win = 0;
		BTN_unfocus_any();
		ring.draw();
	}
	void TearDown() override { wins.cur_win = 0; }
	Ring ring;
};

TEST_F(Dispatch, MaskRowsDecideWhatEachControlTakes)
{
	struct Case {
		int ch, vkey, flags;
		int kind;  // the mask row it falls under
	} keys[] = {
		{27, 27, down, focus_escape},
		{13, 13, down, focus_return},
		{0, 187, down, focus_return},
		{8, 8, down, focus_delete},
		{127, 46, down, focus_delete},
		{0, 33, down, focus_nav},
		{28, 37, down, focus_nav},
		{0, 36, down, focus_nav},
		{'+', 176, down | shift, focus_sign},
		{'-', 177, down, focus_sign},
		{'7', 55, down, focus_digit},
		{'q', 81, down, focus_letter},
		{'Q', 81, down | shift, focus_letter},
		{' ', 32, down, focus_print},
		{'.', 185, down, focus_print},
		{0x434, 0, down, focus_print},  // a Cyrillic letter
		{24, 88, down | ctrl, focus_clip},  // Ctrl+X
		{22, 86, down | ctrl, focus_clip},
		{3, 67, down | ctrl, focus_clip},
		{1, 65, down | ctrl, focus_other},  // Ctrl+A
		{0, 112, down, focus_other},         // F1
		{0, 0, down, focus_other},
	};
	for (const Case& k : keys) {
		ASSERT_EQ(BTN_classify_key(k.ch, k.vkey, k.flags), k.kind) << k.ch << "/" << k.vkey;
		for (int c = 0; c < 4; ++c) {
			ring.draw();
			focus_id = ring.ids[c];
			int before = ring.queued(c);
			bool want = ring.masks[c] & k.kind;
			EXPECT_EQ(BTN_dispatch_to_focus(k.ch, k.vkey, k.flags), want ? 1 : 0) << c << ": " << k.ch << "/" << k.vkey;
			EXPECT_EQ(ring.queued(c), before + (want ? 1 : 0));
			EXPECT_EQ(focus_id, ring.ids[c]);
		}
	}
}

TEST_F(Dispatch, TabMovesAroundTheRingAndWraps)
{
	struct Case {
		int from;  // index in the ring, -1 no focus, 9 a control not drawn
		int flags;
		int taken;
		int to;    // index, -1 none
	} cases[] = {
		{-1, down, 1, 0},          // nothing focused: Tab goes to the first
		{-1, up, 0, -1},           // its key-up is not taken
		{0, down, 1, 1},
		{1, down | shift, 1, 0},
		{0, down | shift, 1, 3},   // wraps to the last
		{2, down, 1, 3},
		{0, up, 0, 0},             // a Tab key-up for a control that moves on Tab
		{9, down, 1, 0},           // focused control gone: Tab restarts at the first
		{9, up, 0, -1},
	};
	for (const Case& c : cases) {
		ring.draw();
		focus_id = c.from < 0 ? 0 : c.from == 9 ? 999 : ring.ids[c.from];
		EXPECT_EQ(BTN_dispatch_to_focus(9, 9, c.flags), c.taken) << c.from << " " << c.flags;
		EXPECT_EQ(focus_id, c.to < 0 ? 0 : ring.ids[c.to]) << c.from << " " << c.flags;
	}
	// The last entry, which accepts Tab, gets it queued and keeps the focus;
	// Tab from it is not a move.
	ring.draw();
	focus_id = ring.ids[3];
	EXPECT_EQ(BTN_dispatch_to_focus(9, 9, down), 1);
	EXPECT_EQ(focus_id, ring.ids[3]);
	EXPECT_EQ(ring.queued(3), 1);
	// A single entry keeps the focus on Tab.
	ring.draw(1);
	focus_id = ring.ids[0];
	EXPECT_EQ(BTN_dispatch_to_focus(9, 9, down), 1);
	EXPECT_EQ(focus_id, ring.ids[0]);
}

TEST_F(Dispatch, AlertWindowAndVanishedControlTakeNothing)
{
	focus_id = ring.ids[0];
	wins.cur_win = 994;
	EXPECT_EQ(BTN_dispatch_to_focus('a', 65, down), 0);
	EXPECT_EQ(BTN_dispatch_to_focus(9, 9, down), 0);
	EXPECT_EQ(ring.queued(0), 0);
	EXPECT_EQ(focus_id, ring.ids[0]);
	wins.cur_win = 0;
	// The focused control was not drawn last frame: the key clears the focus.
	ring.draw(0);
	EXPECT_EQ(BTN_dispatch_to_focus('a', 65, down), 0);
	EXPECT_EQ(focus_id, 0);
}

TEST_F(Dispatch, QueueHoldsSixtyFourAndDropsTheRest)
{
	focus_id = ring.ids[0];
	for (int i = 0; i < 64; ++i) ASSERT_EQ(BTN_dispatch_to_focus('a', 65, down), 1);
	EXPECT_EQ(ring.queued(0), 64);
	// The 65th is taken (not handed to the key handler) and dropped.
	EXPECT_EQ(BTN_dispatch_to_focus('b', 66, down), 1);
	EXPECT_EQ(ring.queued(0), 64);
	for (int i = 0; i < 64; ++i) EXPECT_EQ(ring.q[0].chars[i], 'a');
}

TEST_F(Dispatch, QueueEntriesGoToTheirOwnIdAndRewindAfterwards)
{
	// Two controls of one function share a queue; entries carry the id.
	BTN_key_queue shared;
	BTN_begin_focus_ring();
	shared.register_focus(11, focus_mask_field, 1);
	shared.register_focus(22, focus_mask_field, 0);
	BTN_dispatch_to_focus('x', 88, down);
	BTN_dispatch_to_focus('x', 88, up);
	BTN_dispatch_to_focus(9, 9, down | shift);  // focus to 22 (wraps)
	ASSERT_EQ(focus_id, 22);
	BTN_dispatch_to_focus('y', 89, down);
	std::string got11, got22;
	shared.take(11, [&](int ch, int, int) { got11 += static_cast<char>(ch); });
	EXPECT_EQ(got11, "x");  // the key-up is cleared unseen
	EXPECT_EQ(shared.count, 3);  // live entries were seen: no rewind yet
	shared.take(22, [&](int ch, int, int) { got22 += static_cast<char>(ch); });
	EXPECT_EQ(got22, "y");
	EXPECT_EQ(shared.count, 3);
	shared.take(22, [&](int, int, int) { ADD_FAILURE(); });
	EXPECT_EQ(shared.count, 0);  // rewound one call after the last entry went
}

}  // namespace
