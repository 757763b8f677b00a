/*
 * Matches key presses and releases against a table of bindings, and translates key codes and
 * modifier bits to and from text. handle_key sees an event first; what neither a focused control
 * nor an open window takes goes on to execute_key_cmnd, which presses and releases commands
 * through cmnd. The held mark of a binding links those events to run_repeat_keys. keys_io(0) must
 * have filled the bindings before a key can run a command. The text helpers keep no state and
 * search two tables, each ended by a row of zeros.
 */
#include "Quorvex/objects/keys.h"

#include <strings.h>

#include <cstdio>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/cmnd.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/wins.h"

keys_class keys;
// flag_to_str writes this word for the Alt bit and str_to_flag searches for it, so changing it
// here keeps both in step.
const char* OPT_STR = "ALT";

// Key code, code name, display name; ends with a row of zeros.
const key_name_row kKeyNameTable[] = {
	{8, "KWZN_VK_BACK", "Backspace"},
	{9, "KWZN_VK_TAB", "Tab"},
	{12, "KWZN_VK_CLEAR", "Clear"},
	{13, "KWZN_VK_RETURN", "Return"},
	{27, "KWZN_VK_ESCAPE", "Escape"},
	{32, "KWZN_VK_SPACE", "Space"},
	{33, "KWZN_VK_PRIOR", "PageUp"},
	{34, "KWZN_VK_NEXT", "PageDown"},
	{35, "KWZN_VK_END", "End"},
	{36, "KWZN_VK_HOME", "Home"},
	{37, "KWZN_VK_LEFT", "Left"},
	{38, "KWZN_VK_UP", "Up"},
	{39, "KWZN_VK_RIGHT", "Right"},
	{40, "KWZN_VK_DOWN", "Down"},
	{41, "KWZN_VK_SELECT", "Select"},
	{42, "KWZN_VK_PRINT", "Print"},
	{43, "KWZN_VK_EXECUTE", "Execute"},
	{44, "KWZN_VK_SNAPSHOT", "Snapshot"},
	{45, "KWZN_VK_INSERT", "Insert"},
	{46, "KWZN_VK_DELETE", "Delete"},
	{47, "KWZN_VK_HELP", "Help"},
	{48, "KWZN_VK_0", "0"},
	{49, "KWZN_VK_1", "1"},
	{50, "KWZN_VK_2", "2"},
	{51, "KWZN_VK_3", "3"},
	{52, "KWZN_VK_4", "4"},
	{53, "KWZN_VK_5", "5"},
	{54, "KWZN_VK_6", "6"},
	{55, "KWZN_VK_7", "7"},
	{56, "KWZN_VK_8", "8"},
	{57, "KWZN_VK_9", "9"},
	{65, "KWZN_VK_A", "A"},
	{66, "KWZN_VK_B", "B"},
	{67, "KWZN_VK_C", "C"},
	{68, "KWZN_VK_D", "D"},
	{69, "KWZN_VK_E", "E"},
	{70, "KWZN_VK_F", "F"},
	{71, "KWZN_VK_G", "G"},
	{72, "KWZN_VK_H", "H"},
	{73, "KWZN_VK_I", "I"},
	{74, "KWZN_VK_J", "J"},
	{75, "KWZN_VK_K", "K"},
	{76, "KWZN_VK_L", "L"},
	{77, "KWZN_VK_M", "M"},
	{78, "KWZN_VK_N", "N"},
	{79, "KWZN_VK_O", "O"},
	{80, "KWZN_VK_P", "P"},
	{81, "KWZN_VK_Q", "Q"},
	{82, "KWZN_VK_R", "R"},
	{83, "KWZN_VK_S", "S"},
	{84, "KWZN_VK_T", "T"},
	{85, "KWZN_VK_U", "U"},
	{86, "KWZN_VK_V", "V"},
	{87, "KWZN_VK_W", "W"},
	{88, "KWZN_VK_X", "X"},
	{89, "KWZN_VK_Y", "Y"},
	{90, "KWZN_VK_Z", "Z"},
	{96, "KWZN_VK_NUMPAD0", "Numpad-0"},
	{97, "KWZN_VK_NUMPAD1", "Numpad-1"},
	{98, "KWZN_VK_NUMPAD2", "Numpad-2"},
	{99, "KWZN_VK_NUMPAD3", "Numpad-3"},
	{100, "KWZN_VK_NUMPAD4", "Numpad-4"},
	{101, "KWZN_VK_NUMPAD5", "Numpad-5"},
	{102, "KWZN_VK_NUMPAD6", "Numpad-6"},
	{103, "KWZN_VK_NUMPAD7", "Numpad-7"},
	{104, "KWZN_VK_NUMPAD8", "Numpad-8"},
	{105, "KWZN_VK_NUMPAD9", "Numpad-9"},
	{106, "KWZN_VK_MULTIPLY", "Numpad-*"},
	{107, "KWZN_VK_ADD", "Numpad-+"},
	{109, "KWZN_VK_SUBTRACT", "Numpad--"},
	{110, "KWZN_VK_DECIMAL", "Numpad-."},
	{111, "KWZN_VK_DIVIDE", "Numpad-/"},
	{112, "KWZN_VK_F1", "F1"},
	{113, "KWZN_VK_F2", "F2"},
	{114, "KWZN_VK_F3", "F3"},
	{115, "KWZN_VK_F4", "F4"},
	{116, "KWZN_VK_F5", "F5"},
	{117, "KWZN_VK_F6", "F6"},
	{118, "KWZN_VK_F7", "F7"},
	{119, "KWZN_VK_F8", "F8"},
	{120, "KWZN_VK_F9", "F9"},
	{121, "KWZN_VK_F10", "F10"},
	{122, "KWZN_VK_F11", "F11"},
	{123, "KWZN_VK_F12", "F12"},
	{124, "KWZN_VK_F13", "F13"},
	{125, "KWZN_VK_F14", "F14"},
	{126, "KWZN_VK_F15", "F15"},
	{127, "KWZN_VK_F16", "F16"},
	{128, "KWZN_VK_F17", "F17"},
	{129, "KWZN_VK_F18", "F18"},
	{130, "KWZN_VK_F19", "F19"},
	{131, "KWZN_VK_F20", "F20"},
	{132, "KWZN_VK_F21", "F21"},
	{133, "KWZN_VK_F22", "F22"},
	{134, "KWZN_VK_F23", "F23"},
	{135, "KWZN_VK_F24", "F24"},
	{176, "KWZN_VK_EQUAL", "="},
	{177, "KWZN_VK_MINUS", "-"},
	{178, "KWZN_VK_RBRACE", "]"},
	{179, "KWZN_VK_LBRACE", "["},
	{180, "KWZN_VK_QUOTE", "'"},
	{181, "KWZN_VK_SEMICOLON", ";"},
	{182, "KWZN_VK_BACKSLASH", "\\"},
	{183, "KWZN_VK_COMMA", ","},
	{184, "KWZN_VK_SLASH", "/"},
	{185, "KWZN_VK_PERIOD", "."},
	{186, "KWZN_VK_BACKQUOTE", "`"},
	{187, "KWZN_VK_ENTER", "Enter"},
	{188, "KWZN_VK_NUMPAD_ENT", "Numpad-Enter"},
	{189, "KWZN_VK_NUMPAD_EQ", "Numpad-="},
	{0, nullptr, nullptr},
};

// Character, key code, Shift needed (US keyboard).
const char_translation_row kCharTranslations[] = {
	{13, 13, 0}, {27, 27, 0}, {9, 9, 0}, {8, 8, 0}, {28, 37, 0}, {29, 39, 0}, {30, 38, 0}, {31, 40, 0},
	{32, 32, 0}, {33, 49, 1}, {34, 180, 1}, {35, 51, 1}, {36, 52, 1}, {37, 53, 1}, {38, 55, 1}, {39, 180, 0},
	{40, 57, 1}, {41, 48, 1}, {42, 56, 1}, {43, 176, 1}, {44, 183, 0}, {45, 177, 0}, {46, 185, 0}, {47, 184, 0},
	{48, 48, 0}, {49, 49, 0}, {50, 50, 0}, {51, 51, 0}, {52, 52, 0}, {53, 53, 0}, {54, 54, 0}, {55, 55, 0},
	{56, 56, 0}, {57, 57, 0}, {58, 181, 1}, {59, 181, 0}, {60, 183, 1}, {61, 176, 0}, {62, 185, 1}, {63, 184, 1},
	{64, 50, 1}, {65, 65, 1}, {66, 66, 1}, {67, 67, 1}, {68, 68, 1}, {69, 69, 1}, {70, 70, 1}, {71, 71, 1},
	{72, 72, 1}, {73, 73, 1}, {74, 74, 1}, {75, 75, 1}, {76, 76, 1}, {77, 77, 1}, {78, 78, 1}, {79, 79, 1},
	{80, 80, 1}, {81, 81, 1}, {82, 82, 1}, {83, 83, 1}, {84, 84, 1}, {85, 85, 1}, {86, 86, 1}, {87, 87, 1},
	{88, 88, 1}, {89, 89, 1}, {90, 90, 1}, {91, 179, 0}, {92, 182, 0}, {93, 178, 0}, {94, 54, 1}, {95, 177, 1},
	{96, 186, 0}, {97, 65, 0}, {98, 66, 0}, {99, 67, 0}, {100, 68, 0}, {101, 69, 0}, {102, 70, 0}, {103, 71, 0},
	{104, 72, 0}, {105, 73, 0}, {106, 74, 0}, {107, 75, 0}, {108, 76, 0}, {109, 77, 0}, {110, 78, 0},
	{111, 79, 0}, {112, 80, 0}, {113, 81, 0}, {114, 82, 0}, {115, 83, 0}, {116, 84, 0}, {117, 85, 0},
	{118, 86, 0}, {119, 87, 0}, {120, 88, 0}, {121, 89, 0}, {122, 90, 0}, {123, 179, 1}, {124, 182, 1},
	{125, 178, 1}, {126, 186, 1},
	{0, 0, 0},
};

// Windows 0, 994 to 997 and 999 to 1003 refuse; any other number, 998 among them, may close.
int can_zap()
{
	int w = wins.cur_win;
	if (w == 0 || (w >= 994 && w <= 997) || (w >= 999 && w <= 1003)) return 0;
	return 1;
}

// The order matters: a focused control that takes the event ends it, so no flag is raised and no
// binding runs. An open window comes next, and only what is left reaches the bindings.
void keys_class::handle_key(int character, int vkey, int flags)
{
	if (BTN_dispatch_to_focus(character, vkey, flags)) return;
	// A release skips this block, so the window test does not stop it and it can still let go of a
	// command whose key went down earlier.
	if (!(flags & kwzn_KeyUpFlag)) {
		if (BTN_is_return_key(vkey)) return_hit = 1;
		if (vkey == 27)
			escape_hit = 1;
		else if (vkey == 8 || vkey == 46)
			delete_hit = 1;
		// The event ends here even when can_zap refuses: the flag stays raised, but last_key and
		// the bindings do not see the press. delete_hit alone does not stop a press.
		if (wins.cur_win != 0 && (return_hit || escape_hit)) {
			if (can_zap()) MACIBM_close_win();
			return;
		}
		// A character outside 1 to 127 leaves the former last_char in place.
		if (character >= 1 && character <= 127) mnw.last_char = character;
	}
	last_key = vkey;
	// The mask 7 keeps the Shift, Alt and Control bits (1, 2 and 4).
	last_flags = flags & 7;
	if (wins.cur_win == 1000) return;  // the save dialog runs no bindings
	// The flags go on unmasked because execute_key_cmnd has to tell a press from a release.
	if (vkey != 0) execute_key_cmnd(vkey, flags);
}

// Goes through the whole table without stopping at a match, so two rows with the same key and
// modifiers both run, in table order. An event may carry the down mark, the up mark or both; with
// neither, nothing happens.
void keys_class::execute_key_cmnd(int vkey, int flags)
{
	bool down = flags & kwzn_KeyDownFlag, up = flags & kwzn_KeyUpFlag;
	int mods = flags & 7;
	for (key_binding& b : bindings) {
		if (b.key != vkey) continue;
		if (down && !up) {
			// The modifiers must match exactly: a row with flags 4 (Control) does not run for
			// Control and Shift together, which is 5.
			if (b.flags == mods) {
				cmnd.press_one(b.cmnd);
				b.held = 1;
			}
		} else if (up && !down) {
			// Released whatever modifiers are down now: Shift may go first.
			if (b.held) {
				// With key 65 bound with flags 1, letting go of Shift first makes the key's
				// release arrive with modifiers 0; the held mark still finds the row.
				cmnd.release_one(b.cmnd);
				b.held = 0;
			}
		} else if (down && up) {
			// Both marks together are a whole tap in one event. Press and release follow at once,
			// and held ends at 0 so that run_repeat_keys does not carry on with it.
			if (b.flags == mods) {
				cmnd.press_one(b.cmnd);
				cmnd.release_one(b.cmnd);
				b.held = 0;
			} else if (b.held) {
				// The modifiers do not fit, but the up half of the tap still ends an earlier press
				// of this row.
				cmnd.release_one(b.cmnd);
				b.held = 0;
			}
		}
	}
}

// Relies on the marks set by execute_key_cmnd: each call sends one press_always per held row,
// until the release clears the mark.
void keys_class::run_repeat_keys()
{
	for (const key_binding& b : bindings)
		if (b.held) cmnd.press_always(b.cmnd);
}

// Replaces the whole table with the rows of default_commands. Each path is turned into a command
// number here, so cmnd must be able to look up names before this call.
void keys_class::keys_io(int mode)
{
	if (mode != 0) return;
	bindings.assign(cmnd_default_count, key_binding{0, 0, 0, 0});
	for (int i = 0; i < cmnd_default_count; ++i) {
		const cmnd_default_struct& r = default_commands[i];
		bindings[i] = {r.key, r.flags, cmnd.get_cmnd_by_name(r.path), 0};
	}
	std::vector<key_binding> kept;
	// Dropping the rows without a key keeps the order of the others, and that order decides which
	// row key_bound_to and get_key_for_cmnd find first.
	for (const key_binding& b : bindings)
		if (b.key != 0) kept.push_back(b);
	bindings.swap(kept);
}

// Gives the first match only, while execute_key_cmnd runs all of them. The flags are compared
// whole, so pass modifier bits alone; 0 comes back when no row fits.
int keys_class::key_bound_to(int vkey, int flags)
{
	for (const key_binding& b : bindings)
		if (b.key == vkey && b.flags == flags) return b.cmnd;
	return 0;
}

// Uses the command's first row: key 83 with flags 5 gives "SHIFT+CTRL-s". A command without a row
// gives an empty string.
std::string keys_class::get_key_for_cmnd(int c)
{
	for (const key_binding& b : bindings) {
		if (b.cmnd != c) continue;
		if (b.key == 0) return std::string();
		std::string name = vkey_to_str(b.key);
		// Only the first letter is lowered, so "PageUp" becomes "pageUp"; str_to_vkey ignores case
		// and still finds it.
		if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
		if (b.flags) return flag_to_str(b.flags) + "-" + name;
		return name;
	}
	return std::string();
}

namespace {
// The null name ends the search before the closing row is compared, so code 0 yields nullptr.
const key_name_row* find_key(int vkey)
{
	for (const key_name_row* r = kKeyNameTable; r->name; ++r)
		if (r->code == vkey) return r;
	return nullptr;
}

// The names stand in bit order, so flags 5 (bits 0 and 2) joins the first and third with a plus
// sign. Higher bits are ignored, and the last argument is used when none of the three is set.
std::string join_flags(int flags, const char* shift, const char* alt, const char* ctrl, const char* none)
{
	std::string out;
	const char* names[3] = {shift, alt, ctrl};
	for (int bit = 0; bit < 3; ++bit) {
		if (!(flags & (1 << bit))) continue;
		if (!out.empty()) out += '+';
		out += names[bit];
	}
	return out.empty() ? std::string(none) : out;
}
}  // namespace

// A code without a row becomes "KEY" and its number: 200 gives "KEY200", which str_to_vkey reads
// back.
std::string keys_class::vkey_to_str(int vkey)
{
	if (vkey == 0) return "<NONE>";
	if (const key_name_row* r = find_key(vkey)) return r->name;
	char buf[32];
	std::snprintf(buf, sizeof buf, "KEY%d", vkey);
	return buf;
}

std::string keys_class::vkey_to_code(int vkey)
{
	if (const key_name_row* r = find_key(vkey)) return r->code_name;
	return std::to_string(vkey);
}

// Tries the display names first, in any case, then "KEY" in capitals followed by digits only. 0
// means that the name was not understood.
int keys_class::str_to_vkey(std::string name)
{
	for (const key_name_row* r = kKeyNameTable; r->name; ++r)
		if (strcasecmp(r->name, name.c_str()) == 0) return r->code;
	if (name.size() > 3 && name.compare(0, 3, "KEY") == 0) {
		int v = 0;
		for (size_t i = 3; i < name.size(); ++i) {
			char c = name[i];
			if (c < '0' || c > '9') return 0;
			// Tested before the multiplication, so v is at most 100000000 there and the result at
			// most 1000000009, which fits a 32-bit int.
			if (v > 100000000) return 0;  // no key code is that long
			v = v * 10 + (c - '0');
		}
		return v;
	}
	return 0;
}

std::string keys_class::flag_to_str(int flags) { return join_flags(flags, "SHIFT", OPT_STR, "CTRL", "<none>"); }

std::string keys_class::flag_to_code(int flags)
{
	return join_flags(flags, "kwzn_ShiftFlag", "kwzn_OptionAltFlag", "kwzn_ControlFlag", "0");
}

int keys_class::str_to_flag(std::string text)
{
	int f = 0;
	if (text.find("SHIFT") != std::string::npos) f |= 1;
	if (text.find(OPT_STR) != std::string::npos) f |= 2;
	if (text.find("CTRL") != std::string::npos) f |= 4;
	return f;
}

// Clears both outputs first, so a failed search leaves them at 0. Character 33 ('!') gives key 49
// with Shift, while 97 ('a') and 65 ('A') share key 65 and differ only in the flag.
int keys_class::ascii_to_vkey(int character, int& vkey, int& flags)
{
	vkey = 0;
	flags = 0;
	if (character == 0) return 0;
	for (const char_translation_row* r = kCharTranslations; r->character; ++r) {
		if (r->character != character) continue;
		vkey = r->code;
		flags = r->shift ? kwzn_ShiftFlag : 0;
		return 1;
	}
	return 0;
}
