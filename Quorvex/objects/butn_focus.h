// The keyboard focus ring: every control that wants keys registers itself
// each frame, in drawing order, with a key queue it owns; key events between
// frames go to the focused control's queue, Tab moves the focus.
#pragma once

#include <vector>

// Key event flags (with the modifier bits 1 Shift, 2 Alt, 4 Control).
enum { kwzn_KeyDownFlag = 8, kwzn_KeyUpFlag = 16 };

struct focus_info_t {
	int id;
	int* chars;
	int* vkeys;
	int* flags;
	int* ids;
	int* counter;
	int capacity;
	int mask;
};

// Kinds of key a control may accept (the first matching row wins).
enum {
	focus_tab = 0x001,
	focus_return = 0x002,
	focus_delete = 0x004,
	focus_escape = 0x008,
	focus_nav = 0x010,
	focus_letter = 0x020,
	focus_digit = 0x040,
	focus_sign = 0x080,
	focus_print = 0x100,
	focus_clip = 0x200,
	focus_other = 0x400,
};
enum { focus_mask_field = 0x3f4, focus_mask_list = 0x1f0, focus_mask_number = 0xd0 };

// Return, and the keypad's Enter, which answers like it.
inline bool BTN_is_return_key(int vkey) { return vkey == 13 || vkey == 187 || vkey == 188; }

extern std::vector<focus_info_t> focus_ring;
extern int focus_id;
extern int wind_focus;

void BTN_begin_focus_ring();
void BTN_unfocus_any();
void BTN_focus_any();
void BTN_window_has_focus();
int BTN_no_focus_yet();
int BTN_register_focus(int id, int* chars, int* vkeys, int* flags, int* ids, int* counter, int capacity, int mask,
	int grab);
// 1 when the focused control took the event (queued, or the focus moved).
int BTN_dispatch_to_focus(int character, int vkey, int flags);
// Which mask bit a key event falls under.
int BTN_classify_key(int character, int vkey, int flags);
void UNDO_BeginCommand(const char* name);

// One control function's key queue, shared by all its instances and told
// apart by the focus id stored with each entry.
struct BTN_key_queue {
	enum { size = 64 };
	int chars[size] = {};
	int vkeys[size] = {};
	int flags[size] = {};
	int ids[size] = {};
	int count = 0;

	int register_focus(int id, int mask, int grab)
	{
		return BTN_register_focus(id, chars, vkeys, flags, ids, &count, size, mask, grab);
	}
	// Hands this id's key-down entries to act(character, vkey, flags) in
	// queue order and clears them; key-up entries are cleared unseen.
	// Rewinds once a call finds nothing live.
	template <class F>
	void take(int id, F act)
	{
		int live = 0;
		for (int k = 0; k < count; ++k)
			if (ids[k] != 0) ++live;
		for (int k = 0; k < count; ++k) {
			if (ids[k] != id || (chars[k] == 0 && vkeys[k] == 0)) continue;
			int c = chars[k], v = vkeys[k], f = flags[k];
			ids[k] = chars[k] = vkeys[k] = flags[k] = 0;
			if (!(f & kwzn_KeyUpFlag)) act(c, v, f);
		}
		if (live == 0) count = 0;
	}
};
