// qv-test: gfx qv_LIN qv_objects qv_UTL
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "Quorvex/LIN/LIN_keys.h"

namespace {

// Each row fills either down (8 for a press) or up (16 for a release) and leaves the other 0; vkey
// and out are the results expected.
struct key_case {
	const char* what;
	int keysym, character;
	const char* text;
	int down, up;
	int vkey, out;
};

TEST(Keys, Translation)
{
	// Order matters: the Shift+a release yields 'A' only because the row before it pressed the
	// same key with that character.
	const key_case cases[] = {
		{"Shift+a down", 'a', 'A', "aA", 8, 0, KWZN_VK_A, 'A'},
		// The release reports the press's character whatever it was given.
		{"Shift+a up", 'a', 'a', "aA", 0, 16, KWZN_VK_A, 'A'},
		{"keypad 7, Num Lock off", XK_KP_Home, 0x15, "\x15", 8, 0, KWZN_VK_NUMPAD7, '7'},
		{"keypad delete", XK_KP_Delete, 0x7f, "\x7f", 8, 0, KWZN_VK_DECIMAL, '.'},
		{"left arrow", XK_Left, 0x51, "Q", 8, 0, KWZN_VK_LEFT, 28},
		{"up arrow", XK_Up, 0x52, "R", 8, 0, KWZN_VK_UP, 30},
		{"return", XK_Return, 0x0d, "\r", 8, 0, KWZN_VK_RETURN, 13},
		{"backspace", XK_BackSpace, 0, "\x08", 8, 0, KWZN_VK_BACK, 8},
		{"F24", XK_F24, 0, "", 8, 0, KWZN_VK_F24, 0},
		{"keypad enter", XK_KP_Enter, 13, "", 8, 0, KWZN_VK_NUMPAD_ENT, 13},
		{"bracket by text", XK_bracketleft, '[', "[{", 8, 0, KWZN_VK_LBRACE, '['},
		{"digit", '7', '7', "7&", 8, 0, KWZN_VK_7, '7'},
		{"a keysym known by its text only", 0x1000444, 0x444, "q", 8, 0, KWZN_VK_Q, 0x444},
		{"period in the text", 0x1000445, 0x445, "x.", 8, 0, KWZN_VK_X, 0x445},
		{"only the period", 0x1000446, 0x446, ".", 8, 0, KWZN_VK_PERIOD, 0x446},
	};
	for (const key_case& c : cases) {
		// No row expects -1, so an output the call leaves unwritten fails the check.
		int vkey = -1, out = -1;
		WIN_translate_keys(c.keysym, c.character, c.text, c.down, c.up, kKeyTranslations, &vkey, &out);
		EXPECT_EQ(vkey, c.vkey) << c.what;
		EXPECT_EQ(out, c.out) << c.what;
	}
}

// Keys no table knows get the free codes in order, keep them, and get 0
// once the list is used up, still with their character.
TEST(Keys, FreeCodes)
{
	// Presses a key with no text, so that only the keysym can identify it, checks that the
	// character comes through unchanged and returns the code.
	auto code = [](int keysym, int character = 0) {
		int vkey = -1, out = -1;
		WIN_translate_keys(keysym, character, "", 8, 0, kKeyTranslations, &vkey, &out);
		EXPECT_EQ(out, character);
		return vkey;
	};
	// Expecting 1 here means that nothing earlier in the process may have taken a free code.
	EXPECT_EQ(code(XK_Cyrillic_zhe, 0x436), 1);
	EXPECT_EQ(code(XK_Cyrillic_ZHE, 0x416), 2);
	EXPECT_EQ(code(XK_Cyrillic_zhe, 0x436), 1);
	int handed = 2;
	std::vector<int> seen = {1, 2};
	// The loop condition takes a new code and the body asks again for the same one. With two codes
	// handed out above, 77 more keysyms succeed, 0x1000500 to 0x100054C, and the next one gets 0.
	for (int sym = 0x1000500; code(sym) != 0; ++sym) {
		seen.push_back(code(sym));
		++handed;
	}
	EXPECT_EQ(handed, 79);
	EXPECT_EQ(seen[7], 10);   // 1 to 7, then 10
	EXPECT_EQ(seen.back(), 175);
	EXPECT_EQ(code(0x1000700, 0x700), 0);
	EXPECT_EQ(code(XK_Cyrillic_ZHE, 0x416), 2) << "a given code is kept";
}

TEST(Keys, KeysymToUnicode)
{
	// Older keysyms need a table (XK_Cyrillic_zhe gives 0x436), while those from 0x1000000 up
	// carry the code point in their low bits: 0x1000416 gives 0x416. Keys without a character give
	// 0.
	const std::pair<unsigned long, int> cases[] = {
		{'A', 'A'}, {XK_eacute, 0xE9}, {XK_Aogonek, 0x104}, {XK_Cyrillic_zhe, 0x436}, {XK_kra, 0x138},
		{XK_Greek_OMEGA, 0x3A9}, {XK_EuroSign, 0x20AC}, {0x1000416, 0x416}, {0x100263A, 0x263A},
		{XK_Left, 0}, {XK_Shift_L, 0}, {0x9999, 0},
	};
	for (const auto& [sym, uni] : cases) EXPECT_EQ(WIN_keysym_to_unicode(sym), uni) << std::hex << sym;
}

}  // namespace
