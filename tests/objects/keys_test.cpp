// qv-test: ui qv_objects
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/cmnd.h"
#include "Quorvex/objects/keys.h"
#include "Quorvex/objects/wins.h"

namespace {

// Feeds key events straight to the global key handler and checks what they change: the return,
// escape and delete flags, the last character, the current window and which bindings are held.
// These two bits say whether a key went down or up and share one argument with the modifier flags.
// Later tests check the conversions between key codes, names, flags and characters, and the tables
// behind them.
enum { down = 8, up = 16 };

class Keys : public ::testing::Test {
protected:
	void SetUp() override
	{
		keys.keys_io(0);
		BTN_begin_focus_ring();
		BTN_unfocus_any();
		clear_flags();
		mnw.last_char = 0;
	}
	void TearDown() override { wins.cur_win = 0; }
	static void clear_flags() { return_hit = escape_hit = delete_hit = 0; }
	static int held(int vkey, int flags)
	{
		// Key and modifier flags must both match exactly. The result is 0 or 1 for a binding that
		// exists and -1 when there is none.
		for (const key_binding& b : keys.bindings)
			if (b.key == vkey && b.flags == flags) return b.held;
		return -1;
	}
};

TEST_F(Keys, WindowDecidesWhatReturnEscapeAndDeleteDo)
{
	struct Case {
		int win;
		int ch, vkey;
		int ret, esc, del;
		int win_after;
		int last_char;  // 0: unchanged
		int binding_held;
	} cases[] = {
		{0, 13, 13, 1, 0, 0, 0, 13, 0},
		{0, 0, 187, 1, 0, 0, 0, 0, 0},
		{0, 27, 27, 0, 1, 0, 0, 27, 0},
		{0, 8, 8, 0, 0, 1, 0, 8, 0},
		{0, 127, 46, 0, 0, 1, 0, 127, 0},
		{0, 'e', 69, 0, 0, 0, 0, 'e', 1},  // the bound E key presses its command
		{0, 200, 0, 0, 0, 0, 0, 0, 0},      // not ASCII: last character unchanged
		{994, 13, 13, 1, 0, 0, 994, 0, 0},  // the alert cannot be zapped: stops
		{994, 'e', 69, 0, 0, 0, 994, 'e', 1},
		{998, 13, 13, 0, 0, 0, 0, 0, 0},    // prefs close (flags cleared)
		{998, 27, 27, 0, 0, 0, 0, 0, 0},
		{998, 8, 8, 0, 0, 1, 998, 8, 0},
		{1000, 13, 13, 1, 0, 0, 1000, 0, 0},
		{1000, 'e', 69, 0, 0, 0, 1000, 'e', 0},  // no binding runs in the save dialog
	};
	for (const Case& c : cases) {
		// The framework runs SetUp once per test, so it is called again for each row; otherwise
		// flags or a held binding from one row would leak into the next. It does not touch the
		// current window, which the row sets itself.
		SetUp();
		wins.cur_win = c.win;
		keys.handle_key(c.ch, c.vkey, down);
		SCOPED_TRACE(testing::Message() << c.win << " " << c.vkey);
		EXPECT_EQ(return_hit, c.ret);
		EXPECT_EQ(escape_hit, c.esc);
		EXPECT_EQ(delete_hit, c.del);
		EXPECT_EQ(wins.cur_win, c.win_after);
		EXPECT_EQ(mnw.last_char, c.last_char);
		// Compared as "held or not", so a key without a binding, for which held gives -1, also
		// fits a row that expects 0.
		EXPECT_EQ(held(c.vkey, 0) == 1, c.binding_held == 1);
	}
}

TEST_F(Keys, ShiftedBindingHeldUntilItsKeyGoesUp)
{
	wins.cur_win = 0;
	keys.handle_key(28, 37, static_cast<int>(down) | static_cast<int>(kwzn_ShiftFlag));
	EXPECT_EQ(held(37, 1), 1);
	EXPECT_EQ(held(37, 0), 0);
	EXPECT_EQ(keys.last_key, 37);
	// Only the modifier is remembered; the down bit has been taken out of the flags.
	EXPECT_EQ(keys.last_flags, 1);
	keys.run_repeat_keys();  // the hook runs; nothing changes
	// Shift went up first: the Left key-up still releases it.
	keys.handle_key(28, 37, up);
	EXPECT_EQ(held(37, 1), 0);
	// Down and up in one event: pressed and at once released.
	keys.handle_key(0, 69, down | up);
	EXPECT_EQ(held(69, 0), 0);
	// A key-up never raises the frame's flags.
	keys.handle_key(13, 13, up);
	EXPECT_EQ(return_hit, 0);
}

TEST_F(Keys, FocusedControlTakesTheKeyFirst)
{
	BTN_key_queue q;
	q.register_focus(77, focus_mask_field, 1);
	// With nothing focused, this same key presses its binding and sets the last character to 'e',
	// as the table above shows; here the field takes it and neither happens.
	keys.handle_key('e', 69, down);
	EXPECT_EQ(held(69, 0), 0);
	EXPECT_EQ(mnw.last_char, 0);
	// Escape is not a field's: the handler raises its flag.
	keys.handle_key(27, 27, down);
	EXPECT_EQ(escape_hit, 1);
}

TEST_F(Keys, DefaultBindings)
{
	ASSERT_EQ(keys.bindings.size(), 38u);  // nothing and quit have no key
	EXPECT_EQ(keys.key_bound_to(32, 1), 1);
	EXPECT_EQ(keys.key_bound_to(32, 4), 2);
	EXPECT_EQ(keys.key_bound_to(37, 4), 20);
	// Left is bound both plain and with flag 4, but flag 2 gives 0, no command: a binding never
	// answers for other modifiers.
	EXPECT_EQ(keys.key_bound_to(37, 2), 0);
	EXPECT_EQ(keys.get_key_for_cmnd(1), "SHIFT-space");
	EXPECT_EQ(keys.get_key_for_cmnd(4), "left");
	EXPECT_EQ(keys.get_key_for_cmnd(3), "");
	keys.keys_io(1);
	EXPECT_EQ(keys.bindings.size(), 38u);
}

TEST(KeyNames, Conversions)
{
	EXPECT_EQ(keys_class::vkey_to_str(0), "<NONE>");
	EXPECT_EQ(keys_class::vkey_to_str(200), "KEY200");
	EXPECT_EQ(keys_class::vkey_to_str(8), "Backspace");
	EXPECT_EQ(keys_class::vkey_to_str(188), "Numpad-Enter");
	EXPECT_EQ(keys_class::vkey_to_str(135), "F24");
	EXPECT_EQ(keys_class::vkey_to_code(200), "200");
	EXPECT_EQ(keys_class::vkey_to_code(105), "KWZN_VK_NUMPAD9");
	EXPECT_EQ(keys_class::str_to_vkey("backspace"), 8);
	EXPECT_EQ(keys_class::str_to_vkey("numpad--"), 109);
	// A code without a name is written as KEY and its number, and reads back. The rest must be a
	// whole number in range: KEY12A gives 0, not 12.
	EXPECT_EQ(keys_class::str_to_vkey("KEY200"), 200);
	EXPECT_EQ(keys_class::str_to_vkey("KEY12A"), 0);
	EXPECT_EQ(keys_class::str_to_vkey("KEY"), 0);
	EXPECT_EQ(keys_class::str_to_vkey("KEY99999999999999"), 0);
	EXPECT_EQ(keys_class::flag_to_str(5), "SHIFT+CTRL");
	EXPECT_EQ(keys_class::flag_to_str(0), "<none>");
	EXPECT_EQ(keys_class::flag_to_code(0), "0");
	EXPECT_EQ(keys_class::flag_to_code(7), "kwzn_ShiftFlag+kwzn_OptionAltFlag+kwzn_ControlFlag");
	// Modifier names are found anywhere in the text but only in capitals: CTRL is 4 and ALT is 2,
	// so this gives 6.
	EXPECT_EQ(keys_class::str_to_flag("xCTRLyALT"), 6);
	EXPECT_EQ(keys_class::str_to_flag("shift"), 0);
	int vk = 9, fl = 9;
	EXPECT_EQ(keys_class::ascii_to_vkey(0, vk, fl), 0);
	// A character without a key still overwrites the old 9, so callers do not keep a stale code.
	EXPECT_EQ(vk, 0);
	EXPECT_EQ(keys_class::ascii_to_vkey('?', vk, fl), 1);
	EXPECT_EQ(vk, 184);
	EXPECT_EQ(fl, 1);
	EXPECT_EQ(keys_class::ascii_to_vkey(200, vk, fl), 0);
}

TEST(KeyNames, TablesAreCompleteAndEveryCharacterNamesAKey)
{
	int names = 0;
	for (const key_name_row* r = kKeyNameTable; r->name; ++r) {
		++names;
		// If two rows shared a name but not a code, the look-up could match only one of them and
		// the other would fail here.
		EXPECT_EQ(keys_class::str_to_vkey(r->name), r->code) << r->name;  // names are unique
	}
	EXPECT_EQ(names, 110);
	int rows = 0;
	for (const char_translation_row* r = kCharTranslations; r->character; ++r) {
		++rows;
		// A result of 0 would mean the text starts with KEY, the fallback for a code that has no
		// name.
		EXPECT_NE(keys_class::vkey_to_str(r->code).rfind("KEY", 0), 0u) << r->character;
	}
	EXPECT_EQ(rows, 103);
	// The printable ASCII characters, 32 to 126, must each have a key.
	for (int c = 32; c < 127; ++c) {
		int vk, fl;
		EXPECT_EQ(keys_class::ascii_to_vkey(c, vk, fl), 1) << c;
	}
}

}  // namespace
