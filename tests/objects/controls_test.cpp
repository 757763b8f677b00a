// qv-test: ui qv_objects qv_OGL
// The controls driven frame by frame with synthetic input; what they drew
// is read from the drawing seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "testsupport/qvtest.h"
#include "objects/ui_turns.h"

namespace {

using uit::Turns;

// Button bodies: style 3 strip (t 486) always, style 4 (t 459) when pressed.
const float body_t = 486, pressed_t = 459;

TEST(PushButton, FiresOnReleaseOverThePressedButton)
{
	Turns u;
	int a = 0, b = 0;
	auto draw = [&] {
		a += BTN_action(100, 100, 80, 0, 1, "AAA", "-");
		b += BTN_action(300, 100, 80, 0, 1, "BBB", "-");
	};
	u.down(100, 100);
	u.frame(draw);
	u.frame(draw);
	EXPECT_EQ(u.quads_from(304, pressed_t), 1);  // left cap of the pressed body, while held over
	EXPECT_EQ(u.quads_from(304, body_t), 2);
	u.move(200, 200);
	u.frame(draw);
	EXPECT_EQ(u.quads_from(304, pressed_t), 0);  // dragged off: not pressed
	u.move(110, 95);
	u.frame(draw);
	EXPECT_GT(u.quads_from(304, pressed_t), 0);
	u.up(110, 95);
	u.frame(draw);
	EXPECT_EQ(a, 1);
	EXPECT_EQ(b, 0);
	u.frame(draw);
	EXPECT_EQ(a, 1);  // fired once

	// Dragged off and released there: nothing.
	u.down(100, 100);
	u.frame(draw);
	u.up(200, 200);
	u.frame(draw);
	EXPECT_EQ(a, 1);
	// Pressed on one, released on the other: neither fires.
	u.down(100, 100);
	u.frame(draw);
	u.up(300, 100);
	u.frame(draw);
	EXPECT_EQ(a + b, 1);
}

TEST(PushButton, ReleaseUnderAnOpenPopupDoesNotFire)
{
	Turns u;
	int fired = 0, index = 0;
	auto draw = [&] {
		BTN_textlist(500, 300, &index, "A;B;C", "", ';');
		fired += BTN_action(100, 100, 80, 0, 1, "AAA", "-");
	};
	u.down(100, 100);
	u.frame(draw);
	mbar.open_menu = mbar_popup_id;  // something opened the list meanwhile
	u.up(100, 100);
	u.frame(draw);
	EXPECT_EQ(fired, 0);
	// The pending press is gone: a later release fires nothing either.
	mbar.open_menu = -1;
	u.up(100, 100);
	u.frame(draw);
	EXPECT_EQ(fired, 0);
}

TEST(PushButton, QueuedPressAnswersByLabelAndZeroWidthFitsTheText)
{
	Turns u;
	int fired = 0;
	BTN_press("OK");
	BTN_fillwin(1, 24);
	u.frame([&] { fired += BTN_action(100, 100, 0, 0, 1, "OK", "-"); });
	EXPECT_EQ(fired, 1);
	float left = 1e9, right = -1e9;
	for (const btn_draw_op& o : u.ops)
		if (o.kind == btn_draw_op::quad) {
			left = std::min(left, o.x0);
			right = std::max(right, o.x1);
		}
	EXPECT_EQ(right - left, 2 * std::round((BTN_measure("OK") + 21) / 2));  // the text plus 21, made even
}

TEST(CheckBox, HitEdgesPressOnlyRadioAndByte)
{
	struct Case {
		float dx, dy;
		int toggles;
	} cases[] = {// The box's 18 x 18 pixels, no more: a position is the pixel to its upper right.
		{8, 12, 1}, {-8, -4, 1}, {0, 0, 1}, {-9, 5, 1}, {0, -5, 1}, {9, 0, 0}, {0, -6, 0}, {0, 13, 0}, {-10, 5, 0}};
	for (const Case& c : cases) {
		Turns u;
		int v = 0, r = 0;
		u.down(200 + c.dx, 100 + c.dy);
		u.frame([&] { r = BTN_bool(200, 100, &v, "Left|Right{Tip", 0); });
		EXPECT_EQ(v, c.toggles) << c.dx << "," << c.dy;
		EXPECT_EQ(r, c.toggles);
	}
	Turns u;
	int v = 0;
	u.up(200, 100);  // a release alone
	u.frame([&] { BTN_bool(200, 100, &v, "", 0); });
	EXPECT_EQ(v, 0);
	u.move(200, 100);
	u.frame([&] { BTN_bool(200, 100, &v, "x{The tip", 0); });
	EXPECT_EQ(help.text, "");  // cleared after the frame; check during it
	std::string seen;
	u.frame([&] {
		BTN_bool(200, 100, &v, "x{The tip", 0);
		seen = help.text;
	});
	EXPECT_EQ(seen, "The tip");

	// Radio group on one int.
	int choice = 10, r2 = 0;
	auto radios = [&] {
		BTN_is_int(100, 200, &choice, 10, "one");
		r2 = BTN_is_int(100, 180, &choice, 20, "two");
		BTN_is_int(100, 160, &choice, 30, "three");
	};
	u.down(100, 185);
	u.frame(radios);
	EXPECT_EQ(choice, 20);
	EXPECT_EQ(r2, 1);
	u.down(100, 185);
	u.frame(radios);
	EXPECT_EQ(choice, 20);
	EXPECT_EQ(r2, 1);
	EXPECT_EQ(u.quads_from(83, 142), 1);  // one radio mark

	// A byte holding 7 shows the mark; one press stores 0.
	unsigned char byte = 7;
	u.frame([&] { BTN_xbyt(300, 100, &byte, ""); });
	EXPECT_EQ(u.quads_from(139, 197), 1);
	u.down(300, 100);
	u.frame([&] { BTN_xbyt(300, 100, &byte, ""); });
	EXPECT_EQ(byte, 0);
	u.frame([&] { BTN_xbyt(300, 100, &byte, ""); });
	EXPECT_EQ(u.quads_from(139, 197), 0);

	// An open popup blocks presses and hover help.
	u.down(300, 100);
	mbar.open_menu = mbar_popup_id;
	u.frame([&] {
		BTN_xbyt(300, 100, &byte, "x{tip");
		seen = help.text;
	});
	EXPECT_EQ(byte, 0);
	EXPECT_EQ(seen, "");
}

class Field : public ::testing::Test {
protected:
	// The one editing engine stays bound to the last focused field; bind it
	// elsewhere so that each test's fields start afresh.
	void SetUp() override
	{
		std::string other;
		u.frame([&] { BTN_enterstring(700, 20, &other, 20, "", 50, 1); });
		BTN_unfocus_any();
	}
	Turns u;
	std::string a = "hello", b = "world";
	int ra = 0, rb = 0;
	void draw_both()
	{
		ra = BTN_enterstring(100, 300, &a, 20, "A", 120, 0);
		rb = BTN_enterstring(100, 250, &b, 20, "B", 120, 0);
	}
	void frame() { u.frame([&] { draw_both(); }); }
};

TEST_F(Field, TabSelectsAllAndALetterReplacesIt)
{
	frame();
	u.key(9, 9);  // nothing focused: the first field
	frame();
	EXPECT_EQ(focus_id, 100 * 8192 + 300);
	u.key('x', 88);
	frame();
	EXPECT_EQ(a, "x");
	EXPECT_EQ(ra, 1);
	EXPECT_EQ(rb, 0);
	frame();
	EXPECT_EQ(ra, 0);
	u.key(9, 9);
	frame();
	u.type("ab");
	frame();
	EXPECT_EQ(b, "ab");
}

TEST_F(Field, ClickPlacesTheCaretAndShiftClickExtends)
{
	float he = 100 + BTN_measure("he") + 1, hezll = 100 + BTN_measure("heZll") + 1;
	u.down(he, 303);  // just after "he"
	frame();
	u.up(he, 303);
	frame();
	u.type("Z");
	frame();
	EXPECT_EQ(a, "heZllo");
	linkey_shft = 1;
	u.down(hezll, 303);
	frame();
	linkey_shft = 0;
	u.up(hezll, 303);
	frame();
	u.type("Q");
	frame();
	EXPECT_EQ(a, "heZQo");
}

TEST_F(Field, ReturnAndEscapeReachTheKeyHandler)
{
	frame();
	u.key(9, 9);
	frame();
	keys.handle_key(13, 13, 8);
	EXPECT_EQ(return_hit, 1);
	keys.handle_key(27, 27, 8);
	EXPECT_EQ(escape_hit, 1);
	frame();
	EXPECT_EQ(a, "hello");
}

TEST_F(Field, MaxlenCutsOnACharacterBoundary)
{
	a = "abcdefgh";
	u.frame([&] { BTN_enterstring(100, 300, &a, 10, "", 120, 1); });
	u.key(29, 39);  // Right: caret to the end
	u.key(0xE9, 0);   // é, 2 bytes: 10 in all
	u.key(0x20AC, 0);  // €, 3 bytes: over
	u.frame([&] { BTN_enterstring(100, 300, &a, 10, "", 120, 1); });
	EXPECT_EQ(a, "abcdefgh\xC3\xA9");
	u.key(0x800, 0);
	u.frame([&] { BTN_enterstring(100, 300, &a, 12, "", 120, 1); });
	EXPECT_EQ(a, "abcdefgh\xC3\xA9");  // 3 more bytes would be 13: cut back whole
}

TEST_F(Field, ControlKeysAndClipboard)
{
	frame();
	u.key(9, 9);
	frame();
	u.key(24, 88, 4);  // Ctrl+X with all selected: deleted
	frame();
	EXPECT_EQ(a, "");
	EXPECT_EQ(ra, 1);
	a = "abc";
	frame();
	u.key(24, 88, 4);  // empty selection: no cut, and no control character typed
	u.key(22, 86, 4);  // paste: the clipboard is empty
	u.key(3, 67, 4);
	u.key(1, 65, 4);   // Ctrl+A is refused by the ring
	u.key(0, 36);      // Home: no editing meaning here
	u.key(127, 46);    // Delete
	u.key(0x110000, 0);
	frame();
	EXPECT_EQ(a, "abc");
	EXPECT_EQ(ra, 0);
}

TEST_F(Field, CallerShortensTheStringUnderTheSelection)
{
	a = "a long piece of text";
	frame();
	u.key(9, 9);
	frame();  // all selected
	a = "ab";
	frame();
	u.key('z', 90);
	frame();
	EXPECT_EQ(a, "z");
}

// What the focused field drew of its text, line by line, in the last frame.
std::vector<std::string> field_lines(const Turns& u)
{
	std::vector<std::string> lines;
	for (const btn_draw_op& o : u.ops)
		if (o.kind == btn_draw_op::text && o.colour == 54) lines.push_back(o.str);
	return lines;
}

TEST_F(Field, FocusedTextFarWiderThanTheFieldStaysOneLine)
{
	// About 40 times the field's width: still one line, drawn whole and
	// clipped by the field.
	a = std::string(400, 'W') + " end";
	u.frame([&] { BTN_enterstring(100, 300, &a, 1000, "", 120, 1); });
	EXPECT_EQ(field_lines(u), std::vector<std::string>{a});
	u.key(29, 39);  // Right: the caret to the end, the line scrolled
	u.frame([&] { BTN_enterstring(100, 300, &a, 1000, "", 120, 1); });
	EXPECT_EQ(field_lines(u), std::vector<std::string>{a});
}

TEST_F(Field, TextReplacedByTheCallerIsLaidOutAgain)
{
	// The new text lives in a small heap block: reading past its end is an
	// error the sanitizer reports.
	std::string words;
	for (int i = 0; i < 60; ++i) words += "WWWWWWW ";
	// Laid out in lines whose first reaches far past the new text's end:
	// words wider together than any field, and a first line ended by a
	// line break.
	for (std::string before : {words, std::string("a first line well longer than the new text\nsecond\nthird")}) {
		SCOPED_TRACE(before.substr(0, 12));
		auto text = std::make_unique<std::string>(before);
		u.frame([&] { BTN_enterstring(100, 300, text.get(), 1000, "", 120, 1); });
		*text = "ab";
		text->shrink_to_fit();
		u.frame([&] { BTN_enterstring(100, 300, text.get(), 1000, "", 120, 1); });
		EXPECT_EQ(field_lines(u), std::vector<std::string>{"ab"});
		BTN_unfocus_any();
		u.frame([] {});
	}
}

// The engine moves to the first field before the second runs: the letter
// is dropped rather than typed into the field that now has the focus.
TEST_F(Field, LetterThenShiftTabBeforeTheNextFrameNeverReachesTheOtherField)
{
	frame();
	u.key(9, 9);
	frame();
	u.key(9, 9);  // to the second field
	frame();
	ASSERT_EQ(focus_id, 100 * 8192 + 250);
	u.key(29, 39);
	u.key('q', 81);
	u.key(9, 9, 1);  // Shift+Tab before the field has run
	frame();
	EXPECT_EQ(a, "hello");
	EXPECT_EQ(b, "world");
	EXPECT_EQ(focus_id, 100 * 8192 + 300);
	u.key('q', 81);
	frame();
	EXPECT_EQ(a, "q");  // Shift+Tab selected all of it
}

class DropDown : public ::testing::Test {
protected:
	Turns u;
	int index = 1, picked = 0, box = 0;
	const float x = 200, y = 300;
	void frame(const char* items = "A;B;C")
	{
		u.frame([&] {
			picked += BTN_textlist(x, y, &index, items, "Pick", ';');
			BTN_bool(x + 10, y + 3, &box, "", 0);  // under the drop-down's line
		});
	}
	void open()
	{
		u.down(x + 10, y + 3);
		frame();
		u.up(x + 10, y + 3);  // a quick click: the list stays open
		frame();
		ASSERT_EQ(mbar.open_menu, mbar_popup_id);
	}
};

TEST_F(DropDown, ClampsTheIndex)
{
	index = 7;
	frame();
	EXPECT_EQ(index, 2);
	EXPECT_TRUE(u.drew_text("C"));
	index = -1;
	frame();
	EXPECT_EQ(index, 0);
}

TEST_F(DropDown, OpeningPressIsConsumedAndARowPressPicks)
{
	open();
	EXPECT_EQ(box, 0);  // the check box under the line never saw the press
	EXPECT_TRUE(u.drew_text("A") && u.drew_text("C"));  // the list draws every row
	u.down(x, y + 15);  // row 0, above the selected row
	frame();
	EXPECT_EQ(index, 0);
	EXPECT_EQ(picked, 1);
	EXPECT_EQ(mbar.open_menu, -1);
	frame();
	EXPECT_EQ(picked, 1);  // read once
}

TEST_F(DropDown, DragAndReleasePicks)
{
	u.down(x + 10, y + 3);
	frame();
	u.move(x, y - 9);
	frame();
	u.up(x, y - 9);  // row 2
	frame();
	EXPECT_EQ(index, 2);
	EXPECT_EQ(picked, 1);
}

TEST_F(DropDown, PressOutsideClosesItUnchangedAndReachesTheControlThere)
{
	open();
	int other = 0;
	u.down(600, 100);
	u.frame([&] {
		BTN_textlist(x, y, &index, "A;B;C", "Pick", ';');
		BTN_bool(600, 100, &other, "", 0);
	});
	EXPECT_EQ(mbar.open_menu, -1);
	EXPECT_EQ(index, 1);
	EXPECT_EQ(other, 1);
}

TEST_F(DropDown, ListOpenedAtTheBottomEdgeKeepsItsValue)
{
	Turns v(800, 600);
	int idx = 0;
	auto f = [&] { BTN_textlist(200, 10, &idx, "A;B;C;D;E", "", ';'); };
	v.down(210, 13);
	v.frame(f);
	for (int i = 0; i < 30; ++i) v.frame(f);
	EXPECT_EQ(idx, 0);
	const menu_struct& m = mbar.menus[mbar_popup_id];
	EXPECT_GE(m.items.back().rect.b, 0);  // moved up into the window
	EXPECT_LE(m.items.back().rect.b, 12);
	v.down(700, 500);
	v.frame(f);
	EXPECT_EQ(idx, 0);
}

TEST(DropDownAlert, BarInItemsEndsTheProgram)
{
	auto r = qvt::run_in_child([] {
		Turns u;
		int i = 0;
		u.frame([&] { BTN_textlist(100, 100, &i, "A|B", "L", ';'); });
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Found | char in text string!"), std::string::npos);
}

class List : public ::testing::Test {
protected:
	Turns u;
	std::vector<std::string> rows{"Applications", "Desktop", "Documents", "Downloads", "Music", "\xD0\x94\xD0\xBE\xD0\xBC"};
	int scroll = 2, sel = 2, dbl = 0;
	const float x = 100, y = 300;
	void frame(int first = 0, int last = -2, float h = 100)
	{
		if (last == -2) last = static_cast<int>(rows.size()) - 1;
		u.frame([&] {
			dbl += BTN_list_and_search(0, x, y, 200, h, &scroll, &sel, first, last, nullptr, "", BTN_name_from_vector,
				&rows, nullptr, nullptr, nullptr, nullptr);
		});
	}
	void focus()
	{
		u.down(x + 50, y);
		frame();
		u.up(x + 50, y);
		frame();
	}
};

TEST_F(List, UpAndDownStopAtTheEnds)
{
	focus();
	for (int i = 0; i < 8; ++i) u.key(31, 40);
	frame();
	EXPECT_EQ(sel, 5);
	for (int i = 0; i < 9; ++i) u.key(30, 38);
	frame();
	EXPECT_EQ(sel, 0);
}

TEST_F(List, TypeAheadWithinASecondAndAfter)
{
	focus();
	u.type("do");
	frame();
	EXPECT_EQ(sel, 2);  // Documents
	u.type("w");
	frame();
	EXPECT_EQ(sel, 3);  // "dow": Downloads
	u.dt = 2;
	frame();
	u.dt = 0.02f;
	u.type("m");
	frame();
	EXPECT_EQ(sel, 4);  // the prefix started again: Music
	u.key(0x414, 0);  // Cyrillic capital De: no case folding beyond ASCII
	u.key(0x43E, 0);
	frame();
	EXPECT_EQ(sel, 4);
	u.dt = 2;
	frame();
	u.dt = 0.02f;
	u.key(0x414, 0);
	frame();
	EXPECT_EQ(sel, 5);
}

TEST_F(List, WheelAndClicksAroundTheCentre)
{
	rows.assign(40, "row");
	scroll = 20;
	sel = 20;
	u.move(x + 50, y);
	mnw.wheel_clicks = 3;
	frame();
	EXPECT_EQ(scroll, 17);
	EXPECT_EQ(mnw.wheel_clicks, 0);
	u.down(x + 50, y + 10);
	frame();
	EXPECT_EQ(sel, 16);
	u.down(x + 50, y + 4);
	frame();
	EXPECT_EQ(sel, 17);
	EXPECT_EQ(dbl, 0);
	u.down(x + 50, y + 4, true);
	frame();
	EXPECT_EQ(dbl, 1);
}

TEST_F(List, FifteenRowsWithoutAHeightAndAnEmptyBoxWhenEmpty)
{
	rows.assign(60, "row");
	scroll = 30;
	frame(0, 59, 0);
	int drawn = 0;
	for (const btn_draw_op& o : u.ops)
		if (o.kind == btn_draw_op::text && o.str == "row") ++drawn;
	EXPECT_EQ(drawn, 15);
	// Folder icons (12 units high, sheet cells from (34, 82)) stand apart,
	// and the selected row's bar is framed like the focus.
	std::vector<int> kinds(60, 1);
	sel = 30;
	u.frame([&] {
		BTN_list_and_search(0, x, y, 200, 0, &scroll, &sel, 0, 59, nullptr, "", BTN_name_from_vector, &rows, nullptr,
			nullptr, BTN_type_from_vector, &kinds);
	});
	std::vector<std::pair<float, float>> icons;
	int bars = 0;
	for (const btn_draw_op& o : u.ops) {
		if (o.kind == btn_draw_op::quad && o.s0 == 34 && o.t0 == 82) icons.push_back({o.y0, o.y1});
		if (o.kind == btn_draw_op::frame && o.colour == 54 && o.y0 < y && o.y1 > y && o.x0 > x) ++bars;
	}
	ASSERT_EQ(icons.size(), 15u);
	std::sort(icons.begin(), icons.end());
	for (size_t i = 1; i < icons.size(); ++i) EXPECT_GE(icons[i].first, icons[i - 1].second + 1) << i;
	EXPECT_EQ(bars, 1);
	// No rows: the box (sheet cells from (1, 289)) and the slider's track
	// (from (102, 248)) stay, so the list does not vanish.
	for (int last : {4, 5}) {  // none, then one
		SCOPED_TRACE(last);
		frame(5, last);
		EXPECT_GT(u.quads_from(1, 289), 0);
		EXPECT_GT(u.quads_from(102, 248) + u.quads_from(102, 262) + u.quads_from(102, 274), 0);
		int texts = 0;
		for (const btn_draw_op& o : u.ops) texts += o.kind == btn_draw_op::text && !o.str.empty();
		EXPECT_EQ(texts, last - 4);
	}
}

}  // namespace

namespace {

TEST(QuestionBox, AnswersByQueuedPressAndClosesWhenNobodyCan)
{
	Turns u;
	BTN_press("Yes");
	EXPECT_EQ(msg_alert("Q?", "Yes", "one", "No", "two"), 1);
	EXPECT_EQ(wins.cur_win, 0);
	BTN_press("No");
	EXPECT_EQ(msg_alert("Q?", "Yes", "one", "No", "two"), 0);
	// A press for no button of the box: the next turn finds nobody to answer.
	BTN_press("Maybe");
	EXPECT_EQ(msg_alert("Q?", "Yes", "one", "No", "two"), 3);
	EXPECT_EQ(msg_alert("Q?", "Yes", "one", "No", "two"), 3);
}

TEST(QuestionBox, DrawsItsFrameAndPanelInTheAlertWindow)
{
	Turns u;
	std::vector<btn_draw_op> ops;
	BTN_draw_log = &ops;
	BTN_press("No");
	msg_alert("Title", "Yes", "one", "No", "two");
	BTN_draw_log = nullptr;
	// The window frame (style 14 block at s 1) covers 420 x 260 plus its
	// margins; the panel (style 16 block at s 203) starts at (10, 10).
	float fl = 1e9, pl = 1e9, pb = 1e9;
	bool close_boxes = false;
	for (const btn_draw_op& o : ops) {
		if (o.kind != btn_draw_op::quad) continue;
		if (o.s0 == 1 && o.t0 == 358) fl = std::min(fl, o.x0);
		if (o.s0 == 203 && o.t0 == 358) {
			pl = std::min(pl, o.x0);
			pb = std::min(pb, o.y0);
		}
		if (o.s0 == 120) close_boxes = true;
	}
	EXPECT_EQ(fl, -9);
	EXPECT_EQ(pl, 10 - 9);
	EXPECT_EQ(pb, 10 - 14);
	EXPECT_FALSE(close_boxes);  // not in the alert window
	bool title = false;
	for (const btn_draw_op& o : ops)
		if (o.kind == btn_draw_op::text && o.str == "Title") title = o.x0 == 210 && o.y0 == 175;
	EXPECT_TRUE(title);
}

}  // namespace

namespace {

// Horizontal bar from 50 to 250 on y 100, range 10, page 5, value 3: the
// thumb is 66.67 long and runs from 90 to 157.
TEST(ScrollBar, ThumbAndOnePressPerPart)
{
	struct Case {
		float mx, my;
		int v0, want;
		bool changed;
	} cases[] = {
		{200, 100, 3, 8, true},   // page area beyond the thumb
		{70, 100, 3, 0, true},    // page area before it: 3 - 5 clamped
		{45, 100, 3, 2, true},    // low arrow
		{255, 100, 3, 4, true},   // high arrow
		{255, 100, 10, 10, false},  // + 1 clamped to the range
		{120, 100, 3, 3, false},  // the thumb itself
		{120, 110, 3, 3, false},  // 10 units off the line: no part
	};
	for (const Case& c : cases) {
		Turns u;
		int v = c.v0;
		bool changed = false;
		u.down(c.mx, c.my);
		u.frame([&] { changed = BTN_horz_scrollbar(100, 50, 250, 10, 5, &v); });
		EXPECT_EQ(v, c.want) << c.mx << "," << c.my;
		EXPECT_EQ(changed, c.changed) << c.mx;
		float thumb_l = 1e9, thumb_r = -1e9;
		for (const btn_draw_op& o : u.ops)
			if (o.kind == btn_draw_op::quad && o.t0 == 216 && o.s0 >= 125 && o.s0 < 154) {
				thumb_l = std::min(thumb_l, o.x0);
				thumb_r = std::max(thumb_r, o.x1);
			}
		if (c.v0 == 3) {
			EXPECT_EQ(thumb_l, 90 - 6);
			EXPECT_EQ(thumb_r, 157 + 6);
		}
	}
	// Nothing to scroll: only the track, no change.
	Turns u;
	int v = 0;
	u.down(200, 100);
	u.frame([&] { EXPECT_FALSE(BTN_horz_scrollbar(100, 50, 250, 0, 5, &v)); });
	EXPECT_EQ(u.ops.size(), 3u);
}

TEST(ScrollBar, DraggedThumbTruncatesAndAVerticalBarGrowsUpwards)
{
	Turns u;
	int v = 3;
	auto draw = [&] { BTN_horz_scrollbar(100, 50, 250, 10, 5, &v); };
	u.down(100, 100);  // grabbed 10 units into the thumb
	u.frame(draw);
	u.move(300, 100);
	u.frame(draw);
	EXPECT_EQ(v, 10);
	u.move(100 + 66, 100);  // thumb start 156: 10 * 106 / 133.33 = 7.95
	u.frame(draw);
	EXPECT_EQ(v, 7);
	u.up(100, 100);
	u.frame(draw);

	int w = 3;
	u.down(100, 220);  // above the thumb of a bar from 50 to 250 on x 100
	u.frame([&] { BTN_vert_scrollbar(100, 50, 250, 10, 5, &w); });
	EXPECT_EQ(w, 8);
}

TEST(ScrollingList, RangeWheelAndRows)
{
	Turns u;
	BTN_scrolling_list list(0, 20, 100, 100, 300, 160);
	std::vector<int> ys;
	u.move(150, 130);
	mnw.wheel_clicks = -1;  // toward the user: scroll down one unit
	u.frame([&] {
		list.start(5);
		while (list.next()) ys.push_back(list.y);
	});
	EXPECT_EQ(list.v_scroll, 1);
	EXPECT_EQ(ys, (std::vector<int>{161, 141, 121, 101, 81}));
	mnw.wheel_clicks = -100;
	u.frame([&] { list.start(5); while (list.next()) {} });
	EXPECT_EQ(list.v_scroll, 40);  // 5 x 20 rows in 60 units
	// Negative edges count from the window's top and right.
	BTN_scrolling_list far(0, 10, -300, -200, -100, -20);
	u.frame([&] { far.start(0); while (far.next()) {} });
	EXPECT_EQ(far.l, 500);
	EXPECT_EQ(far.t, 580);
}

}  // namespace

namespace {

TEST(DropDownWidth, FrenchBarIsNarrowerAndTakesThePressWhereDrawn)
{
	// The bar's extent from what was drawn; a press one pixel inside its
	// right and top edges opens the list, one outside does not.
	auto bar = [](int lang, float* l, float* b, float* r, float* t) {
		Turns u;
		mnw.lang = lang;
		int i = 0;
		u.frame([&] { BTN_textlist(300, 300, &i, "Alpha;Beta", "", ';'); });
		*l = *b = 1e9;
		*r = *t = -1e9;
		for (const btn_draw_op& o : u.ops)
			if (o.kind == btn_draw_op::quad) {
				*l = std::min(*l, o.x0);
				*r = std::max(*r, o.x1);
				*b = std::min(*b, o.y0);
				*t = std::max(*t, o.y1);
			}
		mnw.lang = 0;
	};
	auto opens = [](int lang, float x, float y) {
		Turns u;
		mnw.lang = lang;
		int i = 0;
		u.down(x, y);
		u.frame([&] { BTN_textlist(300, 300, &i, "Alpha;Beta", "", ';'); });
		mnw.lang = 0;
		return mbar.popup_owner != 0;
	};
	float W = std::max(20.f, std::floor(std::max(BTN_measure("Alpha"), BTN_measure("Beta"))));
	float widths[2] = {};
	for (int lang : {0, 1}) {
		SCOPED_TRACE(lang);
		float l, b, r, t;
		bar(lang, &l, &b, &r, &t);
		widths[lang] = r - l;
		float mx = (l + r) / 2, my = (b + t) / 2;
		EXPECT_TRUE(opens(lang, r - 1, my));
		EXPECT_FALSE(opens(lang, r, my));
		EXPECT_TRUE(opens(lang, l, my));
		EXPECT_FALSE(opens(lang, l - 1, my));
		EXPECT_TRUE(opens(lang, mx, t));
		EXPECT_FALSE(opens(lang, mx, t + 1));
		EXPECT_TRUE(opens(lang, mx, b + 1));
		EXPECT_FALSE(opens(lang, mx, b));
	}
	EXPECT_EQ(widths[0], 2 * std::round((W + 28) / 2) + 4);
	EXPECT_EQ(widths[1], 2 * std::round((W * 0.95f + 28) / 2) + 4);
}

TEST(HorzSlider, DragSetsTheValueWithinItsRange)
{
	Turns u;
	float v = 0;
	int r = 0;
	auto draw = [&] { r = BTN_horz_slider(100, 100, 200, 56, 10, 20, &v, 1, "L|R", "text"); };
	u.down(150, 105);
	u.frame(draw);
	EXPECT_EQ(r, 1);
	EXPECT_FLOAT_EQ(v, 12.5f);
	u.move(400, 100);  // beyond the drag margin: nothing
	u.frame(draw);
	EXPECT_EQ(r, 0);
	EXPECT_FLOAT_EQ(v, 12.5f);
	u.move(310, 90);  // inside the margin past the end: clamped
	u.frame(draw);
	EXPECT_FLOAT_EQ(v, 20);
	u.up(310, 90);
	u.frame(draw);
	EXPECT_EQ(r, 0);
	float off = 15;
	u.down(150, 100);
	u.frame([&] { r = BTN_horz_slider(100, 100, 200, 56, 10, 20, &off, 0, "", ""); });
	EXPECT_EQ(r, 0);  // disabled
	EXPECT_EQ(off, 15);
}

}  // namespace
