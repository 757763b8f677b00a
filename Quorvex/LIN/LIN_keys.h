// The program's keyboard model: virtual key codes, modifier flags and the
// translation from X keysyms and characters to them. Pure tables; nothing
// here talks to X.
#pragma once

enum {
	KWZN_VK_BACK = 8,
	KWZN_VK_TAB = 9,
	KWZN_VK_CLEAR = 12,
	KWZN_VK_RETURN = 13,
	KWZN_VK_ESCAPE = 27,
	KWZN_VK_SPACE = 32,
	KWZN_VK_PRIOR = 33,  // page up
	KWZN_VK_NEXT = 34,   // page down
	KWZN_VK_END = 35,
	KWZN_VK_HOME = 36,
	KWZN_VK_LEFT = 37,
	KWZN_VK_UP = 38,
	KWZN_VK_RIGHT = 39,
	KWZN_VK_DOWN = 40,
	KWZN_VK_SELECT = 41,
	KWZN_VK_PRINT = 42,
	KWZN_VK_EXECUTE = 43,
	KWZN_VK_SNAPSHOT = 44,
	KWZN_VK_INSERT = 45,
	KWZN_VK_DELETE = 46,
	KWZN_VK_HELP = 47,
	KWZN_VK_0 = 48, KWZN_VK_1, KWZN_VK_2, KWZN_VK_3, KWZN_VK_4,
	KWZN_VK_5, KWZN_VK_6, KWZN_VK_7, KWZN_VK_8, KWZN_VK_9,
	KWZN_VK_A = 65, KWZN_VK_B, KWZN_VK_C, KWZN_VK_D, KWZN_VK_E, KWZN_VK_F, KWZN_VK_G,
	KWZN_VK_H, KWZN_VK_I, KWZN_VK_J, KWZN_VK_K, KWZN_VK_L, KWZN_VK_M, KWZN_VK_N,
	KWZN_VK_O, KWZN_VK_P, KWZN_VK_Q, KWZN_VK_R, KWZN_VK_S, KWZN_VK_T, KWZN_VK_U,
	KWZN_VK_V, KWZN_VK_W, KWZN_VK_X, KWZN_VK_Y, KWZN_VK_Z,
	KWZN_VK_NUMPAD0 = 96, KWZN_VK_NUMPAD1, KWZN_VK_NUMPAD2, KWZN_VK_NUMPAD3, KWZN_VK_NUMPAD4,
	KWZN_VK_NUMPAD5, KWZN_VK_NUMPAD6, KWZN_VK_NUMPAD7, KWZN_VK_NUMPAD8, KWZN_VK_NUMPAD9,
	KWZN_VK_MULTIPLY = 106,
	KWZN_VK_ADD = 107,
	// 108, the keypad separator, has no name.
	KWZN_VK_SUBTRACT = 109,
	KWZN_VK_DECIMAL = 110,
	KWZN_VK_DIVIDE = 111,
	KWZN_VK_F1 = 112, KWZN_VK_F2, KWZN_VK_F3, KWZN_VK_F4, KWZN_VK_F5, KWZN_VK_F6,
	KWZN_VK_F7, KWZN_VK_F8, KWZN_VK_F9, KWZN_VK_F10, KWZN_VK_F11, KWZN_VK_F12,
	KWZN_VK_F13, KWZN_VK_F14, KWZN_VK_F15, KWZN_VK_F16, KWZN_VK_F17, KWZN_VK_F18,
	KWZN_VK_F19, KWZN_VK_F20, KWZN_VK_F21, KWZN_VK_F22, KWZN_VK_F23, KWZN_VK_F24,
	KWZN_VK_EQUAL = 176,
	KWZN_VK_MINUS = 177,
	KWZN_VK_RBRACE = 178,
	KWZN_VK_LBRACE = 179,
	KWZN_VK_QUOTE = 180,
	KWZN_VK_SEMICOLON = 181,
	KWZN_VK_BACKSLASH = 182,
	KWZN_VK_COMMA = 183,
	KWZN_VK_SLASH = 184,
	KWZN_VK_PERIOD = 185,
	KWZN_VK_BACKQUOTE = 186,
	KWZN_VK_ENTER = 187,  // never produced here
	KWZN_VK_NUMPAD_ENT = 188,
	KWZN_VK_NUMPAD_EQ = 189,
};

// Modifier flags every key event carries; a press carries 8, a release 16.
enum {
	kwzn_ShiftFlag = 1,
	kwzn_OptionAltFlag = 2,
	kwzn_ControlFlag = 4,
	kwzn_KeyDownFlag = 8,
	kwzn_KeyUpFlag = 16,
};

struct WIN_key_pair {
	int from;
	int vkey;
};
// X keysym to virtual key, ended by a pair whose key is 0.
extern const WIN_key_pair kKeyTranslations[];
// Character to virtual key, ended by (0, 0).
extern const WIN_key_pair kAsciiMappings[];
// Codes handed to keys no table knows, ended by 0.
extern const int k_free_codes[];

// Keysym and character (and up to two characters of text) to the virtual
// key and the character to report. Keys no table knows get the next free
// code, kept for that keysym for the life of the process.
void WIN_translate_keys(int keysym, int character, const char* text, int down, int up, const WIN_key_pair* table,
	int* vkey_out, int* character_out);

// A keysym's Unicode code point, 0 when it has none.
int WIN_keysym_to_unicode(unsigned long keysym);
